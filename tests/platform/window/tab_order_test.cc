// The Tab order read off a window description's places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/tab_order.h"

namespace vantorel::platform {
namespace {

// A control is top-level unless a parent is named; TabOrder with an empty parent asks for exactly
// those.
ControlDescription At(std::string name, int x, int y, int width, int height,
                      std::string parent = "") {
  return {.name = std::move(name),
          .parent = std::move(parent),
          .x = x,
          .y = y,
          .width = width,
          .height = height};
}

TEST(TabOrder, RowsFromTheTopAndLeftToRightWithinARow) {
  struct Case {
    const char* what;
    std::vector<ControlDescription> controls;
    std::vector<std::string> expected;
  };
  // A control shares a row when its top lies above the row's middle. The input's middle is 26 + 32
  // / 2 = 42, so the check at 31 joins it, and the label at 69 starts a new row. Without height,
  // the middle is the top itself.
  const Case cases[] = {
      // An edit box, a lower and shorter check box and a button on one line, listed in creation
      // order as a window description has them; a label and a wide edit box below.
      {"a line of three beside each other",
       {At("group", 8, 312, 520, 120), At("check", 360, 31, 80, 24), At("label", 16, 69, 336, 64),
        At("output", 7, 128, 521, 168), At("input", 8, 26, 344, 32), At("button", 456, 26, 56, 32),
        At("panel", 2, 8, 512, 136, "group")},
       {"input", "check", "button", "label", "output", "group"}},
      {"a control whose top is at the middle of the row starts the next row",
       {At("second", 0, 20, 50, 20), At("first", 100, 0, 50, 40)},
       {"first", "second"}},
      {"one pixel above the middle still shares the row",
       {At("right", 100, 0, 50, 40), At("left", 0, 19, 50, 40)},
       {"left", "right"}},
      {"controls at one place keep their creation order",
       {At("b", 10, 10, 20, 20), At("a", 10, 10, 20, 20)},
       {"b", "a"}},
      {"controls without height each make a row of their own",
       {At("lower", 0, 5, 10, 0), At("upper", 50, 0, 10, 0)},
       {"upper", "lower"}},
      {"no controls", {}, {}},
  };
  for (const Case& c : cases) {
    // The panel's parent is the group, so asking for the top level leaves it out of the first
    // case.
    const WindowDescription window{.controls = c.controls};
    EXPECT_EQ(TabOrder(window, ""), c.expected) << c.what;
  }
}

TEST(TabOrder, OnlyTheControlsOfTheParentAsked) {
  const WindowDescription window{
      .controls = {At("outside", 0, 0, 10, 10), At("group", 0, 50, 200, 100),
                   At("lower", 5, 40, 10, 10, "group"), At("upper", 90, 5, 10, 10, "group")}};
  // Upper comes first by its place (top 5 against 40), though it was created after lower.
  EXPECT_EQ(TabOrder(window, "group"), (std::vector<std::string>{"upper", "lower"}));
  // The top level holds only outside and group, ordered by their tops.
  EXPECT_EQ(TabOrder(window, ""), (std::vector<std::string>{"outside", "group"}));
  // A parent that no control names gives an empty order.
  EXPECT_EQ(TabOrder(window, "nothing"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantorel::platform
