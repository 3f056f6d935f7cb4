#include "app/main_window.h"

#include <string>

#include "app/page_panel.h"
#include "app/resolve_action.h"
#include "app/settings.h"
#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using namespace vantorel::literals;
using platform::ControlKind;

std::string Gbk(const Text& text) {
  return std::string(text.View());
}

}  // namespace

platform::WindowDescription MainWindowDescription() {
  platform::WindowDescription window{.title = "Quillmarsh  Vantorel", .width = 540, .height = 465};
  window.controls = {
      {.name = "分组框1",
       .kind = ControlKind::kGroupBox,
       .x = 8,
       .y = 312,
       .width = 520,
       .height = 120},
      {.name = "选择框1",
       .kind = ControlKind::kCheckBox,
       .x = 360,
       .y = 31,
       .width = 80,
       .height = 24,
       .text = Gbk("图片格式"_gbk),
       .ticked = true},
      {.name = "透明标签1",
       .kind = ControlKind::kTransparentLabel,
       .x = 16,
       .y = 69,
       .width = 336,
       .height = 64,
       .text = Gbk("注：地址请输入正确的Ferrostock图片页面地址\r\n\r\n"
                   "例如解析地址有png和PSD两种格式的话，勾选图片格式默认为第一种。"_gbk),
       .textColour = {0, 128, 0}},
      {.name = "编辑框2",
       .kind = ControlKind::kEditBox,
       .x = 7,
       .y = 128,
       .width = 521,
       .height = 168,
       .multiLine = true},
      {.name = "编辑框1",
       .kind = ControlKind::kEditBox,
       .x = 8,
       .y = 26,
       .width = 344,
       .height = 32,
       .text = Gbk(TextFromUtf8(SettingsInForce().samplePage.value))},
      {.name = "按钮1",
       .kind = ControlKind::kButton,
       .x = 456,
       .y = 26,
       .width = 56,
       .height = 32,
       .text = Gbk("解析"_gbk)},
      {.name = "页面面板",
       .kind = ControlKind::kWebView,
       .parent = "分组框1",
       .x = 2,
       .y = 8,
       .width = 512,
       .height = 136,
       .startAddress = Gbk(TextFromUtf8(SettingsInForce().adPage.value)),
       .userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                    "Chrome/78.0.3904.108 Safari/537.36"},
  };
  return window;
}

platform::WindowHandlers MainWindowHandlers() {
  platform::WindowHandlers handlers;
  handlers.clicked.emplace("按钮1", [] { OnResolveClicked(); });
  handlers.navigate = [](NavigationKind kind, std::string_view address) {
    return OnPagePanelNavigate(kind, Text(address));
  };
  return handlers;
}

}  // namespace vantorel
