// about_dialog.cpp - the About dialog: its pages, the libraries' versions
// and its modal loop.
#include "about_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "about_box.h"
#include "dialog_window.h"
#include "launch_button.h"
#include "picture_button.h"
#include "window_text.h"

namespace varnel::windows {

namespace {

struct Library {
  const wchar_t* fileName;
  const wchar_t* description;
};

// The system libraries the program loads, in the order the list shows them
// (by name). Each description starts with its file name; no name is the
// beginning of another, and each is shorter than 12 characters.
const std::array<Library, 11> kLibraries = {{
    {L"gdi32.dll", L"gdi32.dll\n\nWindows drawing: fonts, pens, bitmaps."},
    {L"msvcrt.dll", L"msvcrt.dll\n\nThe C run-time library of Windows."},
    {L"ntdll.dll", L"ntdll.dll\n\nThe layer below every Windows library."},
    {L"ole32.dll", L"ole32.dll\n\nComponent objects: the folder picker and shortcuts."},
    {L"shell32.dll",
     L"shell32.dll\n\nThe Windows shell: the folder picker, opening files and pages."},
    {L"shlwapi.dll", L"shlwapi.dll\n\nShell helpers for paths and addresses."},
    {L"user32.dll", L"user32.dll\n\nWindows, buttons, lists, menus and messages."},
    {L"uxtheme.dll", L"uxtheme.dll\n\nThe look of the system's controls."},
    {L"varnel.dll",
     L"varnel.dll\n\nThe Varnel archive library for programs of your own: merge, "
     L"split, layouts and missions."},
    {L"version.dll", L"version.dll\n\nReads the version records shown here."},
    {L"winmm.dll", L"winmm.dll\n\nWindows multimedia: timers and sound."},
}};

constexpr wchar_t kProjectLines[] =
    L"Software of the Varnel project\r\n\r\nVarnel adds and removes\r\nadd-on scenery for CFS2\r\n"
    L"\r\nskerrow removes it from\r\nthe command prompt\r\n\r\ngsltool does everything\r\n"
    L"else with GSL archives";
constexpr wchar_t kTerms[] =
    L"Varnel 4.0\r\nCopyright (c) 2026 The Varnel project\r\n\r\nThis program is free software: "
    L"you "
    L"may use, copy, change and pass it on under the terms of the licence in the file LICENSE "
    L"beside it.\r\n\r\nIt comes with no warranty of any kind: keep a copy of your cfs2.gsl.";

struct About {
  std::wstring description;
  const std::function<void(const std::wstring&)>* open = nullptr;
  bool done = false;
  HFONT font = nullptr;
  HFONT fixed = nullptr;
  HICON icon = nullptr;
  std::vector<HBITMAP> pictures;
  HWND tabs = nullptr;
  HBRUSH pageBrush = nullptr;              // the tab control as it paints itself, pages and all
  COLORREF pageColour = 0;                 // the page's colour in its middle
  std::vector<std::wstring> descriptions;  // row for row with the list
  std::vector<std::vector<int>> pages;
};

int lastPage = 0;  // the page shown when the dialog last closed

std::wstring filler(const std::wstring& fileName) {
  return std::wstring(fileName.size() < 12 ? 12 - fileName.size() : 0, L' ') + L" -   ";
}

std::wstring libraryVersion(const wchar_t* fileName) {
  std::vector<char> block(1020);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (GetFileVersionInfoW(fileName, 0, static_cast<DWORD>(block.size()), block.data()) &&
      VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
      fixed != nullptr)
    return versionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  return L"Not found";
}

// A w x h bitmap filled with `background`, then painted by `paint(dc)`.
template <class Paint>
HBITMAP paintedBitmap(int w, int h, COLORREF background, Paint paint) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, w, h};
  HBRUSH fill = CreateSolidBrush(background);
  FillRect(dc, &all, fill);
  DeleteObject(fill);
  paint(dc);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

// A picture drawn for a button: the program's icon, a globe, an envelope.
HBITMAP drawPicture(int kind, HICON icon, COLORREF background) {
  return paintedBitmap(40, 32, background, [&](HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 64, 128));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (kind == 0) {
      DrawIconEx(dc, (40 - 32) / 2, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    } else if (kind == 1) {
      HBRUSH sea = CreateSolidBrush(RGB(96, 160, 224));
      HGDIOBJ oldBrush = SelectObject(dc, sea);
      Ellipse(dc, 6, 1, 34, 31);
      SelectObject(dc, oldBrush);
      DeleteObject(sea);
      Arc(dc, 13, 1, 27, 31, 20, 1, 20, 31);
      Arc(dc, 13, 1, 27, 31, 20, 31, 20, 1);
      MoveToEx(dc, 6, 16, nullptr);
      LineTo(dc, 34, 16);
    } else {
      HBRUSH paper = CreateSolidBrush(RGB(255, 255, 240));
      HGDIOBJ oldBrush = SelectObject(dc, paper);
      Rectangle(dc, 4, 6, 36, 27);
      SelectObject(dc, oldBrush);
      DeleteObject(paper);
      MoveToEx(dc, 4, 6, nullptr);
      LineTo(dc, 20, 18);
      LineTo(dc, 36, 6);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  });
}

// A brush of the tab control's picture as it paints itself (with the
// theme, where there is one), in the dialog's colour where it paints
// nothing; and the colour at `middle`.
HBRUSH tabPicture(HWND tabs, int w, int h, POINT middle, COLORREF& colour) {
  HBITMAP picture = paintedBitmap(w, h, GetSysColor(COLOR_BTNFACE), [&](HDC dc) {
    SendMessageW(tabs, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    colour = GetPixel(dc, middle.x, middle.y);
  });
  HBRUSH brush = CreatePatternBrush(picture);
  DeleteObject(picture);
  return brush;
}

void showPage(HWND dialog, About& about, int page) {
  for (std::size_t p = 0; p < about.pages.size(); ++p)
    for (int id : about.pages[p])
      ShowWindow(GetDlgItem(dialog, id), static_cast<int>(p) == page ? SW_SHOW : SW_HIDE);
  lastPage = page;
}

void openAndClose(About& about, const std::wstring& address) {
  if (about.open != nullptr && *about.open) (*about.open)(address);
  about.done = true;
}

LRESULT CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* about = reinterpret_cast<About*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (about == nullptr) return DefWindowProcW(dialog, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kAboutClose:
        case IDCANCEL:
          about->done = true;
          return 0;
        case kAboutWeb1:
        case kAboutWeb2:
          openAndClose(*about, projectAddress());
          return 0;
        case kAboutMail:
          openAndClose(*about, L"mailto:" + mailAddress());
          return 0;
        case kAboutLibraries:
          if (HIWORD(wParam) == LBN_SELCHANGE) {
            const LRESULT row = SendMessageW(reinterpret_cast<HWND>(lParam), LB_GETCURSEL, 0, 0);
            if (row >= 0 && static_cast<std::size_t>(row) < about->descriptions.size())
              SetDlgItemTextW(dialog, kAboutLibraryText,
                              (about->descriptions[static_cast<std::size_t>(row)] + L" ").c_str());
          }
          return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == kAboutTabs && header->code == TCN_SELCHANGE)
        showPage(dialog, *about,
                 static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Labels (and the corners of the Close button) stand on the tab
      // page: drawn over the tab control's own picture, lined up with it.
      HDC dc = reinterpret_cast<HDC>(wParam);
      POINT origin{0, 0};
      MapWindowPoints(about->tabs, reinterpret_cast<HWND>(lParam), &origin, 1);
      SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(about->pageBrush);
    }
    case DM_GETDEFID:
      return MAKELRESULT(kAboutClose, DC_HASDEFID);
    case WM_CLOSE:
      about->done = true;
      return 0;
  }
  return DefWindowProcW(dialog, message, wParam, lParam);
}

HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x, int y,
           int w, int h, HFONT font, DWORD exStyle = 0) {
  return createControl(parent, cls, text, WS_VISIBLE | style, id, {x, y, x + w, y + h}, font,
                       exStyle);
}

}  // namespace

std::wstring projectAddress() {
  // The README beside the program, as the ZIP and the installer put it.
  return programFolder() + L"README.md";
}

std::wstring mailAddress() {
  return L"varnel@example.org";
}

void showAboutDialog(HWND owner, const std::wstring& description,
                     const std::function<void(const std::wstring&)>& open) {
  registerDialogClass(kAboutClass, aboutProc);
  About about;
  about.description = description;
  about.open = &open;
  // Laid out in pixels, not scaled: the font too.
  about.font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
  about.fixed =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
  HINSTANCE instance = GetModuleHandleW(nullptr);
  about.icon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, 32, 32, 0));
  if (about.icon == nullptr)
    about.icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, 471, 315};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  HWND dialog = CreateWindowExW(exStyle, kAboutClass, L"About ", style,
                                std::max<int>(work.left, (work.left + work.right - width) / 2),
                                std::max<int>(work.top, (work.top + work.bottom - height) / 2),
                                width, height, owner, nullptr, instance, nullptr);
  if (dialog == nullptr) return;
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(about.icon));

  HWND tabs = child(dialog, WC_TABCONTROLW, nullptr, WS_CLIPSIBLINGS | WS_TABSTOP, kAboutTabs, 0, 0,
                    471, 315, about.font);
  const wchar_t* captions[] = {L"Program", L"Varnel project", L"DLLs", L"Copyrights"};
  for (int i = 0; i < 4; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(captions[i]);
    SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  RECT page{0, 0, 471, 315};
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  about.tabs = tabs;
  about.pageBrush =
      tabPicture(tabs, 471, 315, {(page.left + page.right) / 2, (page.top + page.bottom) / 2},
                 about.pageColour);
  const int px = page.left, py = page.top;

  // "Program": the program's icon and title, its version, the description.
  HWND launch = createLaunchButton(dialog, kAboutLaunchButton, px + 24, py + 24, 104, 40);
  SendMessageW(launch, WM_SETFONT, reinterpret_cast<WPARAM>(about.font), FALSE);
  LaunchButton* lb = launchButtonOf(launch);
  setIcon(launch, about.icon);
  lb->color = about.pageColour;
  lb->caption = L"Varnel";
  lb->autoSize = true;
  lb->down = true;
  updateLayout(launch);
  std::wstring version;
  const std::wstring text = aboutText();
  if (const std::size_t at = text.find(L"\nVersion "); at != std::wstring::npos)
    version = text.substr(at + 1, text.find(L'\n', at + 1) - at - 1);
  child(dialog, L"STATIC", version.c_str(), SS_LEFT | SS_NOPREFIX, kAboutVersion, px + 136, py + 36,
        120, 13, about.font);
  child(dialog, L"STATIC", description.c_str(), SS_LEFT | SS_NOPREFIX, kAboutDescription, px + 24,
        py + 80, 225, 185, about.font);

  // The project: its lines, its page and its mail address.
  child(dialog, L"STATIC", kProjectLines, SS_CENTER | SS_NOPREFIX, kAboutProject, px + 8, py + 16,
        217, 145, about.font);
  about.pictures = {drawPicture(0, about.icon, about.pageColour),
                    drawPicture(1, nullptr, about.pageColour),
                    drawPicture(2, nullptr, about.pageColour)};
  // The picture buttons, like the labels, take the page's colour.
  auto pictureButton = [&](int id, int x, int y, int w, int h, HBITMAP picture) {
    PictureButton* b = pictureButtonOf(createPictureButton(dialog, id, x, y, w, h));
    b->bitmap = picture;
    b->color = about.pageColour;
  };
  pictureButton(kAboutWeb1, px + 56, py + 184, 49, 41, about.pictures[1]);
  pictureButton(kAboutMail, px + 112, py + 184, 49, 41, about.pictures[2]);

  // The libraries with the versions installed on this system.
  child(dialog, L"STATIC",
        L"Varnel.exe uses these libraries of Windows and of the project. The list shows the "
        L"versions installed on this system.",
        SS_LEFT, -1, px + 8, py + 8, 217, 41, about.font);
  HWND list = child(dialog, L"LISTBOX", nullptr, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY,
                    kAboutLibraries, px + 8, py + 56, 217, 113, about.fixed, WS_EX_CLIENTEDGE);
  for (const Library& library : kLibraries) {
    const std::wstring row =
        library.fileName + filler(library.fileName) + libraryVersion(library.fileName);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    about.descriptions.push_back(library.description);
  }
  child(dialog, L"STATIC", L"Click on entry for description", SS_LEFT | SS_NOPREFIX,
        kAboutLibraryText, px + 8, py + 176, 217, 65, about.font);
  pictureButton(kAboutWeb2, px + 16, py + 240, 49, 41, about.pictures[1]);
  child(dialog, L"STATIC", L"The latest versions are named on the Varnel project page.", SS_LEFT,
        -2, px + 80, py + 248, 193, 33, about.font);

  // The licence terms.
  child(dialog, L"EDIT", kTerms, WS_VSCROLL | ES_MULTILINE | ES_READONLY | WS_TABSTOP, kAboutTerms,
        px + 16, py + 8, 217, 225, about.font, WS_EX_CLIENTEDGE);

  // On every page: the logo and Close.
  pictureButton(kAboutLogo, 272, 72, 145, 145, about.pictures[0]);
  child(dialog, L"BUTTON", L"Close", WS_TABSTOP | BS_DEFPUSHBUTTON, kAboutClose, 296, 240, 105, 25,
        about.font);
  // The tab control lies under everything else.
  SetWindowPos(tabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  about.pages = {{kAboutLaunchButton, kAboutVersion, kAboutDescription},
                 {kAboutProject, kAboutWeb1, kAboutMail},
                 {kAboutLibraries, kAboutLibraryText, kAboutWeb2},
                 {kAboutTerms}};
  // The two labels without ids go with the libraries' page.
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    if (GetDlgCtrlID(c) == -1 || GetDlgCtrlID(c) == -2)
      SetWindowLongPtrW(c, GWLP_ID, kAboutLibraries + 100 + (GetDlgCtrlID(c) == -1 ? 0 : 1));
  about.pages[2].push_back(kAboutLibraries + 100);
  about.pages[2].push_back(kAboutLibraries + 101);
  SendMessageW(tabs, TCM_SETCURSEL, lastPage, 0);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&about));
  showPage(dialog, about, lastPage);

  runModal(dialog, owner, GetDlgItem(dialog, kAboutClose), about.done);
  for (HBITMAP b : about.pictures) DeleteObject(b);
  DeleteObject(about.font);
  DeleteObject(about.fixed);
  DeleteObject(about.pageBrush);
}

}  // namespace varnel::windows
