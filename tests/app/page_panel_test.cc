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
  shellSucceeds = false;
  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, link), NavigationDecision::kCancel);
  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, "链接"_gbk), NavigationDecision::kCancel);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].file, "链接"_gbk.View());
}

TEST(PagePanel, WithoutADesktopShellTheClickIsStillCancelled) {
  EXPECT_EQ(platform::ShellExecuteA(nullptr, "open", "https://h/", "", "", 1),
            platform::SE_ERR_NOASSOC);
  EXPECT_EQ(OnPagePanelNavigate(kLinkClicked, "https://h/"), NavigationDecision::kCancel);
}

}  // namespace
}  // namespace vantorel
