/*
 * Gives the names of one parent's controls in focus order: rows from top to bottom, each row left
 * to right.
 */
#include "platform/window/tab_order.h"

#include <algorithm>
#include <iterator>

namespace vantorel::platform {

std::vector<std::string> TabOrder(const WindowDescription& window, std::string_view parent) {
  std::vector<const ControlDescription*> controls;
  for (const ControlDescription& control : window.controls) {
    if (control.parent == parent) controls.push_back(&control);
  }
  // Top to bottom; the stable sort keeps the description's order for controls at one place.
  std::stable_sort(
      controls.begin(), controls.end(),
      [](const ControlDescription* a, const ControlDescription* b) { return a->y < b->y; });
  std::vector<std::string> order;
  auto row = controls.begin();
  while (row != controls.end()) {
    // A row is the first remaining control plus every following one whose top lies above its
    // vertical middle; e.g. y 10, height 20 gives middle 20, so y 15 joins and y 20 starts the
    // next row.
    const int middle = (*row)->y + (*row)->height / 2;
    const auto rowEnd =
        std::find_if(std::next(row), controls.end(),
                     [middle](const ControlDescription* c) { return c->y >= middle; });
    std::stable_sort(row, rowEnd, [](const ControlDescription* a, const ControlDescription* b) {
      return a->x < b->x;
    });
    for (auto c = row; c != rowEnd; ++c) order.push_back((*c)->name);
    row = rowEnd;
  }
  return order;
}

}  // namespace vantorel::platform
