// program_run.cpp - runs a program of the build beside the test program.
#include "windows/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace vt {

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string besideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  return self.substr(0, self.find_last_of('\\') + 1) + name;
}

Outcome runBeside(const std::string& program, const std::string& folder, const std::string& args,
                  const std::string& temp) {
  Outcome r;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe: " << ::GetLastError();
    return r;
  }
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;

  // This process's environment with TEMP and TMP replaced, sorted by name
  // without regard to case as Windows expects.
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> entries = {"TEMP=" + temp, "TMP=" + temp};
  char* block = ::GetEnvironmentStringsA();
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) {
    std::string entry = upper(p);
    if (entry.rfind("TEMP=", 0) != 0 && entry.rfind("TMP=", 0) != 0) entries.push_back(p);
  }
  ::FreeEnvironmentStringsA(block);
  std::sort(entries.begin(), entries.end(),
            [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  std::string environment;
  for (const auto& e : entries) environment += e + '\0';
  environment += '\0';

  std::string commandLine = "\"" + besideThisProgram(program) + "\"" + args;
  PROCESS_INFORMATION process{};
  BOOL started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  environment.data(), folder.c_str(), &startup, &process);
  ::CloseHandle(writeEnd);
  if (!started) {
    ADD_FAILURE() << "CreateProcessA: " << ::GetLastError();
    ::CloseHandle(readEnd);
    return r;
  }
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
    r.raw.append(buffer, got);
  ::CloseHandle(readEnd);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::GetExitCodeProcess(process.hProcess, &r.status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  for (std::size_t i = 0; i < r.raw.size(); ++i) {
    if (r.raw[i] == '\r' && i + 1 < r.raw.size() && r.raw[i + 1] == '\n') continue;
    r.out.push_back(r.raw[i]);
  }
  return r;
}

}  // namespace vt
