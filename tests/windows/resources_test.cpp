// resources_test.cpp - the resources of Varnel.exe, linked into
// varnel_resources.dll beside this program: MAINICON (32 x 32 pixels, 16
// colours), the manifest asking for administrator rights, and the version
// record with product version 4.0.0.1.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string besideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  return self.substr(0, self.find_last_of('\\') + 1) + name;
}

// The bytes of one resource, empty when there is none.
std::string resourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
  HRSRC found = ::FindResourceA(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), ::SizeofResource(module, found));
}

std::uint16_t u16At(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32At(const std::string& b, std::size_t at) {
  return u16At(b, at) | static_cast<std::uint32_t>(u16At(b, at + 2)) << 16;
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << path_ << ": " << ::GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  const std::string path_ = besideThisProgram("varnel_resources.dll");
  HMODULE module_ = nullptr;
};

TEST_F(Resources, MainIconIsOne32By32IconOf16Colours) {
  // The group directory: reserved 0, type 1 (icon), count, then 14-byte
  // entries: width, height, colours, reserved, planes, bits, size, id.
  const std::string group = resourceBytes(module_, "MAINICON", RT_GROUP_ICON);
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(u16At(group, 0), 0);
  EXPECT_EQ(u16At(group, 2), 1);
  ASSERT_EQ(u16At(group, 4), 1);
  EXPECT_EQ(static_cast<unsigned char>(group[6]), 32);
  EXPECT_EQ(static_cast<unsigned char>(group[7]), 32);
  EXPECT_EQ(static_cast<unsigned char>(group[8]), 16);
  EXPECT_EQ(u16At(group, 12), 4) << "bits per pixel";

  // The image it names: a bitmap header of 32 x (2 x 32) pixels at 4 bits,
  // the colour image over the transparency mask.
  const std::string image = resourceBytes(module_, MAKEINTRESOURCEA(u16At(group, 18)), RT_ICON);
  ASSERT_EQ(image.size(), u32At(group, 14));
  ASSERT_GE(image.size(), 40u + 16 * 4 + 32 * 16 + 32 * 4);
  EXPECT_EQ(u32At(image, 0), 40u);
  EXPECT_EQ(u32At(image, 4), 32u);
  EXPECT_EQ(u32At(image, 8), 64u);
  EXPECT_EQ(u16At(image, 14), 4);
}

TEST_F(Resources, ManifestAsksForAdministratorRights) {
  const std::string manifest = resourceBytes(module_, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\""),
            std::string::npos);
  // Windows (here, Wine's loader) accepts it as an activation context.
  ACTCTXA context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path_.c_str();
  context.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE activation = ::CreateActCtxA(&context);
  EXPECT_NE(activation, INVALID_HANDLE_VALUE) << ::GetLastError();
  if (activation != INVALID_HANDLE_VALUE) ::ReleaseActCtx(activation);
}

TEST_F(Resources, ManifestAsksForCommonControls6AndPerMonitorDpi) {
  const std::string manifest = resourceBytes(module_, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "publicKeyToken=\"6595b64144ccf1df\"", ">true/pm</dpiAware>",
                           ">PerMonitorV2, PerMonitor</dpiAwareness>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST_F(Resources, VersionRecordCarriesProductVersion4_0_0_1) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeA(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoA(path_.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwProductVersionMS, 4u << 16 | 0u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u << 16 | 1u);
}

}  // namespace
