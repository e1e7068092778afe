// about_box.cpp - the version text and the About texts of Varnel.exe.
#include "about_box.h"

#include <vector>

namespace varnel::windows {

std::wstring versionText(std::uint32_t ms, std::uint32_t ls) {
  return std::to_wstring(ms >> 16) + L".00." + std::to_wstring(static_cast<std::int32_t>(ls));
}

std::wstring aboutText() {
  std::wstring text = L"Varnel";
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The fixed part sits near the start of the block, so 1020 bytes hold it.
  std::vector<char> block(1020);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (n > 0 && n < MAX_PATH &&
      GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()) &&
      VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
      fixed != nullptr)
    text += L"\nVersion " + versionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  return text + L"\n\n" + kDescription;
}

}  // namespace varnel::windows
