#include "app/page_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/shell_execute.h"
#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using namespace vantorel::literals;

struct ShellRequest {
  std::string verb, file, parameters, directory;
  int showCommand = 0;
};

TEST(PagePanel, LinkClicksGoToTheShellEverythingElseStays) {
  std::vector<ShellRequest> opened;
  bool shellSucceeds = true;
  const platform::ScopedShellHandler shell([&](std::string_view verb, std::string_view file,
                                               std::string_view parameters,
                                               std::string_view directory, int showCommand) {
    opened.push_back({std::string(verb), std::string(file), std::string(parameters),
                      std::string(directory), showCommand});
    return shellSucceeds;
  });
  const Text link = "https://www.ferrostock.example/ycwordart/10530592.html";

  // Every kind but a link click (the start load, redirects, reloads, history moves, forms,
  // script) goes ahead without the shell.
  for (const NavigationKind kind : {1, 2, 3, 4, 5, -1}) {
    EXPECT_EQ(OnPagePanelNavigate(kind, link), NavigationDecision::kNoDecision) << kind;
  }
  EXPECT_TRUE(opened.empty());

  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, link), NavigationDecision::kCancel);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].verb, "open");
  EXPECT_EQ(opened[0].file, link.View());
  EXPECT_EQ(opened[0].parameters, "");
  EXPECT_EQ(opened[0].directory, "");
  EXPECT_EQ(opened[0].showCommand, platform::SW_SHOWNORMAL);

  // A shell that cannot open it changes nothing: still cancelled, and the same link opens again.
  // The address reaches the shell as it came, in code page 936.
  shellSucceeds = false;
  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, link), NavigationDecision::kCancel);
  const Text chinese = "http://例子.example/链接"_gbk;
  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, chinese), NavigationDecision::kCancel);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].file, chinese.View());
}

// Only the browser's and the mail program's schemes reach the shell, in any case: a remote page's
// link never opens a local file, a share, inline content or a program behind a desktop's scheme.
// Every one of them is cancelled, so the panel stays on its page.
TEST(PagePanel, OnlyBrowserAndMailAddressesReachTheShell) {
  std::vector<std::string> opened;
  const platform::ScopedShellHandler shell(
      [&](std::string_view, std::string_view file, std::string_view, std::string_view, int) {
        opened.emplace_back(file);
        return true;
      });
  const std::vector<std::string> handedOn = {
      "http://ad.quillmarsh.example/gg/a.html",
      "https://www.ferrostock.example/x?y=1",
      "HTTPS://www.ferrostock.example/",
      "mailto:someone@quillmarsh.example",
      "MailTo:someone@quillmarsh.example?subject=hi",
  };
  for (const std::string& address : handedOn) {
    EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, Text(address)), NavigationDecision::kCancel);
  }
  EXPECT_EQ(opened, handedOn);

  opened.clear();
  for (const char* address : {
           "file:///etc/passwd",
           "FILE:///home/user/.bashrc",
           "data:text/html,<script>alert(1)</script>",
           "javascript:alert(1)",
           "smb://share.example/public/run.exe",
           "sftp://127.0.0.1/home",
           "trash:///",
           "ghelp:gnome-terminal",
           "x-scheme-handler:anything",
           "ftp://files.example/a.zip",
           "about:blank",
           "/etc/passwd",
           "www.ferrostock.example",
           "",
           " https://leading-space.example/",
           "httpx://not-http.example/",
           "http",
           "https//no-colon.example/",
           "http;//semicolon.example/",
       }) {
    EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, Text(address)), NavigationDecision::kCancel)
        << address;
  }
  EXPECT_EQ(opened, std::vector<std::string>{});

  // Other kinds stay in the panel, whatever the scheme: the panel itself refuses what it may not
  // load.
  EXPECT_EQ(OnPagePanelNavigate(5, "file:///etc/passwd"), NavigationDecision::kNoDecision);
  EXPECT_TRUE(opened.empty());
}

TEST(PagePanel, WithoutADesktopShellTheClickIsStillCancelled) {
  EXPECT_EQ(platform::ShellExecuteA(nullptr, "open", "https://h/", "", "", 1),
            platform::SE_ERR_NOASSOC);
  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, "https://h/"), NavigationDecision::kCancel);
}

}  // namespace
}  // namespace vantorel
