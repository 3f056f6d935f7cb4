#include "platform/window/gtk/gtk_gui_runtime.h"

#include <gtkmm.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/window/gtk/event_pump.h"
#include "platform/window/gtk/gui_text.h"
#include "platform/window/gtk/web_view.h"
#include "platform/window/pending_events.h"
#include "platform/window/shell_execute.h"
#include "platform/window/tab_order.h"

namespace vantorel::platform {
namespace {

// The main window's outer size includes a frame of 3 pixels on each side and a caption of 23,
// which the window manager draws here: the client area is what is left.
constexpr int kFrame = 3;
constexpr int kCaption = 23;
constexpr float kLineSpacing = 0.85F;

// A word-wrapped text on the parent's background, first in white one pixel right and down, then
// in its colour in place.
class RaisedLabel final : public Gtk::DrawingArea {
 public:
  RaisedLabel(std::string textUtf8, Colour colour) : text_(std::move(textUtf8)), colour_(colour) {
    set_can_focus(false);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text_);
    layout->set_width(get_allocated_width() * Pango::SCALE);
    layout->set_wrap(Pango::WRAP_WORD_CHAR);
    layout->set_alignment(Pango::ALIGN_LEFT);
    // Lines closer together than the CJK fonts' own metrics put them, as tall as a dialog font's,
    // so that the text fits the height laid out for it.
    pango_layout_set_line_spacing(layout->gobj(), kLineSpacing);
    context->set_source_rgb(1, 1, 1);
    context->move_to(1, 1);
    layout->show_in_cairo_context(context);
    context->set_source_rgb(colour_.red / 255.0, colour_.green / 255.0, colour_.blue / 255.0);
    context->move_to(0, 0);
    layout->show_in_cairo_context(context);
    return true;
  }

 private:
  std::string text_;
  Colour colour_;
};

// Controls at fixed places, through which Tab moves in the window's own order (the toolkit's
// guess from the controls' middle lines would put the button before the check box to its left).
// A control that takes no focus is passed over; one that holds controls of its own (a group box,
// the scrolled box around a text view) is entered.
template <typename Container>
class TabOrdered final : public Container {
 public:
  void SetTabOrder(std::vector<Gtk::Widget*> order) { order_ = std::move(order); }

 protected:
  bool on_focus(Gtk::DirectionType direction) override {
    const bool forward = direction == Gtk::DIR_TAB_FORWARD;
    if (order_.empty() || (!forward && direction != Gtk::DIR_TAB_BACKWARD)) {
      return Container::on_focus(direction);
    }
    std::vector<Gtk::Widget*> order = order_;
    if (!forward) std::reverse(order.begin(), order.end());
    // From the control that holds the focus (it may move it on inside itself), else from the
    // first; false past the last, so that the window starts over from the top.
    auto next = order.begin();
    if (Gtk::Widget* current = this->get_focus_child()) {
      next = std::find(order.begin(), order.end(), current);
      if (next == order.end()) return Container::on_focus(direction);
    }
    for (; next != order.end(); ++next) {
      if ((*next)->child_focus(direction)) return true;
    }
    return false;
  }

 private:
  std::vector<Gtk::Widget*> order_;
};

using ClientArea = TabOrdered<Gtk::Fixed>;
using GroupArea = TabOrdered<Gtk::Layout>;

// While the system's code for a click runs, the GUI thread does not come back to the toolkit: the
// window answers nothing and cannot change its cursor, so the busy cursor says so. It goes on
// every one of the window's GDK windows, since a control's own cursor (an edit box's text beam)
// would otherwise show instead wherever the pointer is or goes, and it is on the X server before
// the code starts, as nothing would send it while the thread is blocked. A click handled inside
// another's request (pending events run there) leaves the cursor to the outer one.
//
// The theme's busy cursor is an animation of many frames, read from disk and sent to the X server
// when it is made: it is made once per window (LoadBusyCursor, after the first frame) and kept.
Glib::RefPtr<Gdk::Cursor> LoadBusyCursor(const Glib::RefPtr<Gdk::Display>& display) {
  Glib::RefPtr<Gdk::Cursor> busy = Gdk::Cursor::create(display, "wait");
  if (!busy) busy = Gdk::Cursor::create(display, Gdk::WATCH);
  return busy;
}

class BusyCursor {
 public:
  BusyCursor(Gtk::Window& window, Glib::RefPtr<Gdk::Cursor>& busy, int& depth) : depth_(depth) {
    if (depth_++ > 0) return;
    Glib::RefPtr<Gdk::Window> top = window.get_window();
    if (!top) return;
    display_ = top->get_display();
    if (!busy) busy = LoadBusyCursor(display_);
    Keep(top);
    for (const auto& [gdkWindow, cursor] : kept_) gdkWindow->set_cursor(busy);
    display_->sync();
  }

  ~BusyCursor() {
    --depth_;
    for (const auto& [gdkWindow, cursor] : kept_) {
      if (gdk_window_is_destroyed(gdkWindow->gobj())) continue;
      if (cursor) {
        gdkWindow->set_cursor(cursor);
      } else {
        gdkWindow->set_cursor();
      }
    }
    if (display_) display_->flush();
  }

  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  // `window` and all below it, each with the cursor it has now.
  void Keep(const Glib::RefPtr<Gdk::Window>& window) {
    kept_.emplace_back(window, window->get_cursor());
    for (const Glib::RefPtr<Gdk::Window>& child : window->get_children()) Keep(child);
  }

  int& depth_;
  Glib::RefPtr<Gdk::Display> display_;
  std::vector<std::pair<Glib::RefPtr<Gdk::Window>, Glib::RefPtr<Gdk::Cursor>>> kept_;
};

// Tab leaves a multi-line edit box for the next control, as it leaves every other control (the
// toolkit's text view would take it as a character: after Ctrl+A one Tab replaced the whole box
// with it); Ctrl+Tab puts a tab character in, over the selection, as typing one would.
bool InsertTabOnCtrlTab(Gtk::TextView& view, const GdkEventKey* event) {
  const bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (!tab || modifiers != GDK_CONTROL_MASK) return false;
  view.reset_im_context();
  Glib::RefPtr<Gtk::TextBuffer> buffer = view.get_buffer();
  buffer->begin_user_action();
  buffer->erase_selection(true, view.get_editable());
  buffer->insert_interactive_at_cursor("\t", view.get_editable());
  buffer->end_user_action();
  view.scroll_to(buffer->get_insert());
  return true;
}

struct Control {
  Gtk::Widget* placed = nullptr;  // what sits in the parent: a scrolled window for a text view
  Gtk::CheckButton* checkBox = nullptr;
  Gtk::Entry* entry = nullptr;
  Gtk::TextView* textView = nullptr;
  Gtk::Button* button = nullptr;
  GroupArea* area = nullptr;  // a group box's client area, which clips what it holds
};

bool OpenWithDesktop(std::string_view verb, std::string_view file, std::string_view,
                     std::string_view, int) {
  if (verb != "open" || file.empty()) return false;
  try {
    return Gio::AppInfo::launch_default_for_uri(AnsiToUtf8(file));
  } catch (const Glib::Error&) {
    return false;
  }
}

}  // namespace

struct GtkGuiRuntime::Impl {
  explicit Impl(GtkGuiRuntime& self, WindowHandlers h)
      : handlers(std::move(h)),
        installed(self),
        events(&DispatchPendingEvents),
        shell(&OpenWithDesktop) {}

  void Build(const WindowDescription& description);
  void BuildFrame(const WindowDescription& description);
  Control MakeControl(const ControlDescription& d);
  void SetTabOrders(const WindowDescription& description);
  void ConnectSignals();
  void AfterFirstFrame();
  void MakePanels();
  Control* Find(std::string_view name) {
    const auto found = controls.find(name);
    return found == controls.end() ? nullptr : &found->second;
  }

  WindowHandlers handlers;
  ScopedGuiRuntime installed;
  ScopedPendingEventsHandler events;
  ScopedShellHandler shell;
  Gtk::Window window;
  ClientArea root;
  std::map<std::string, Control, std::less<>> controls;
  int busyDepth = 0;  // clicks being handled, nested ones included
  Glib::RefPtr<Gdk::Cursor> busyCursor;
  // The page panels' places, each waiting for its view: an empty box of the panel's size, which
  // keeps the panel's place in the layout and in the Tab order until the view goes into it.
  struct PendingPanel {
    ControlDescription description;
    Gtk::Box* place = nullptr;
  };
  std::vector<PendingPanel> pendingPanels;
  sigc::connection firstDraw;
  bool firstFrameDrawn = false;
  // Gone with the window: what finishes later on the main loop (the engine's load) looks here
  // first.
  std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

void GtkGuiRuntime::Impl::Build(const WindowDescription& description) {
  BuildFrame(description);
  for (const ControlDescription& d : description.controls) {
    Control control = MakeControl(d);
    Gtk::Widget* widget = control.placed;
    widget->set_size_request(d.width, d.height);
    Control* parent = d.parent.empty() ? nullptr : Find(d.parent);
    if (parent != nullptr && parent->area != nullptr) {
      parent->area->put(*widget, d.x, d.y);
    } else {
      root.put(*widget, d.x, d.y);
    }
    controls.emplace(d.name, control);
  }
  SetTabOrders(description);
  ConnectSignals();
}

void GtkGuiRuntime::Impl::SetTabOrders(const WindowDescription& description) {
  const auto widgets = [this](const std::vector<std::string>& names) {
    std::vector<Gtk::Widget*> order;
    for (const std::string& name : names) order.push_back(Find(name)->placed);
    return order;
  };
  root.SetTabOrder(widgets(TabOrder(description, "")));
  for (auto& [name, control] : controls) {
    if (control.area != nullptr) control.area->SetTabOrder(widgets(TabOrder(description, name)));
  }
}

void GtkGuiRuntime::Impl::ConnectSignals() {
  // Esc closes the window when the control with the focus did not take the key.
  window.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape) return false;
        window.close();
        return true;
      },
      /*after=*/true);
  for (auto& [name, control] : controls) {
    const auto handler = handlers.clicked.find(name);
    if (control.button != nullptr && handler != handlers.clicked.end()) {
      control.button->signal_clicked().connect([this, clicked = handler->second] {
        const BusyCursor busy(window, busyCursor, busyDepth);
        clicked();
      });
    }
    if (control.textView != nullptr) {
      Gtk::TextView& view = *control.textView;
      view.signal_key_press_event().connect(
          [&view](GdkEventKey* event) { return InsertTabOnCtrlTab(view, event); },
          /*after=*/false);
    }
  }
}

// The window itself: title, size and style.
void GtkGuiRuntime::Impl::BuildFrame(const WindowDescription& description) {
  window.set_title(AnsiToUtf8(description.title));
  window.set_resizable(false);
  window.set_position(Gtk::WIN_POS_CENTER);
  window.set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
  root.set_size_request(description.width - 2 * kFrame, description.height - kCaption - 2 * kFrame);
  window.add(root);
  // The controls' places and sizes are laid out for the system's small dialog font (9 points);
  // the desktop's larger default would not fit the label's lines into its 64 pixels.
  auto style = Gtk::CssProvider::create();
  // The theme's minimum sizes and paddings for entries and buttons would make them larger than
  // the description says.
  style->load_from_data(
      "window, window * { font-size: 9pt; }"
      "entry, button { min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }"
      "button { padding-left: 2px; padding-right: 2px; }"
      // Only the edit box with the focus shows its selection, as the system's edit boxes do; a box
      // the focus leaves keeps its selection unseen, to show it again when the focus comes back.
      "entry:not(:focus) selection, textview:not(:focus) text selection"
      "  { background-color: transparent; color: inherit; }");
  window.get_style_context()->add_provider_for_screen(window.get_screen(), style,
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// One control's widgets, not yet placed; `placed` is what goes into the parent.
Control GtkGuiRuntime::Impl::MakeControl(const ControlDescription& d) {
  Control control;
  const std::string text = AnsiToUtf8(d.text);
  Gtk::Widget* widget = nullptr;
  switch (d.kind) {
    case ControlKind::kGroupBox: {
      control.area = Gtk::make_managed<GroupArea>();
      auto* frame = Gtk::make_managed<Gtk::Frame>();
      frame->set_shadow_type(Gtk::SHADOW_ETCHED_IN);
      frame->set_size_request(d.width, d.height);
      control.area->put(*frame, 0, 0);
      widget = control.area;
      break;
    }
    case ControlKind::kCheckBox: {
      control.checkBox = Gtk::make_managed<Gtk::CheckButton>(text);
      control.checkBox->set_active(d.ticked);
      if (auto* label = dynamic_cast<Gtk::Label*>(control.checkBox->get_child())) {
        label->set_line_wrap(true);
        label->set_xalign(0);
      }
      widget = control.checkBox;
      break;
    }
    case ControlKind::kTransparentLabel:
      widget = Gtk::make_managed<RaisedLabel>(text, d.textColour);
      break;
    case ControlKind::kEditBox:
      if (d.multiLine) {
        control.textView = Gtk::make_managed<Gtk::TextView>();
        control.textView->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        control.textView->set_accepts_tab(false);
        control.textView->get_buffer()->set_text(text);
        auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
        scrolled->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
        // A scroll bar that is always there, as the description's box has, not a thin overlay
        // that shows only while the pointer moves over the box.
        scrolled->set_overlay_scrolling(false);
        scrolled->set_shadow_type(Gtk::SHADOW_IN);
        scrolled->add(*control.textView);
        widget = scrolled;
      } else {
        control.entry = Gtk::make_managed<Gtk::Entry>();
        control.entry->set_text(text);
        widget = control.entry;
      }
      break;
    case ControlKind::kButton:
      control.button = Gtk::make_managed<Gtk::Button>(text);
      control.button->set_can_default(false);
      widget = control.button;
      break;
    case ControlKind::kWebView: {
      auto* place = Gtk::make_managed<Gtk::Box>();
      pendingPanels.push_back({d, place});
      widget = place;
      break;
    }
  }
  control.placed = widget;
  return control;
}

GtkGuiRuntime::GtkGuiRuntime(const WindowDescription& description, WindowHandlers handlers)
    : impl_(std::make_unique<Impl>(*this, std::move(handlers))) {
  impl_->Build(description);
}

GtkGuiRuntime::~GtkGuiRuntime() = default;

AutomationValue GtkGuiRuntime::ReadProperty(std::string_view control, int property) {
  const Control* c = impl_->Find(control);
  if (c == nullptr) return AutomationValue();
  if (property == kPropertyTicked && c->checkBox != nullptr) {
    return AutomationValue::Boolean(c->checkBox->get_active());
  }
  if (property == kPropertyText && c->entry != nullptr) {
    return AutomationValue::Ansi(Utf8ToAnsi(c->entry->get_text().raw()));
  }
  if (property == kPropertyText && c->textView != nullptr) {
    return AutomationValue::Ansi(Utf8ToAnsi(c->textView->get_buffer()->get_text().raw()));
  }
  return AutomationValue();
}

void GtkGuiRuntime::AppendText(std::string_view control, std::string_view text) {
  const Control* c = impl_->Find(control);
  if (c == nullptr) return;
  const std::string utf8 = AnsiToUtf8(text);
  if (c->textView != nullptr) {
    Glib::RefPtr<Gtk::TextBuffer> buffer = c->textView->get_buffer();
    buffer->place_cursor(buffer->insert(buffer->end(), utf8));
    c->textView->scroll_to(buffer->get_insert());
  } else if (c->entry != nullptr) {
    c->entry->set_text(c->entry->get_text() + utf8);
    c->entry->set_position(-1);
  }
}

// What can wait comes after the window's first frame: the busy cursor, and the page panels. The
// web engine is large and slow to start, so it is loaded off the GUI thread (web_view.h) and the
// panels' views are made when it is in; their pages follow. A click or key in the meantime is
// answered at once.
void GtkGuiRuntime::Impl::AfterFirstFrame() {
  if (firstDraw.connected() || firstFrameDrawn) return;
  firstDraw = window.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        firstDraw.disconnect();
        firstFrameDrawn = true;
        // After the paint, at a lower priority than the toolkit's redrawing and input.
        Glib::signal_idle().connect_once([this, alive = std::weak_ptr<int>(lifetime)] {
          if (alive.expired()) return;
          window.get_display()->flush();
          if (!busyCursor) busyCursor = LoadBusyCursor(window.get_display());
          if (pendingPanels.empty()) return;
          LoadPageEngine([this, alive](bool loaded) {
            if (loaded && !alive.expired()) MakePanels();
          });
        });
        return false;
      },
      /*after=*/true);
}

void GtkGuiRuntime::Impl::MakePanels() {
  for (const PendingPanel& panel : std::exchange(pendingPanels, {})) {
    Gtk::Widget* view =
        Gtk::manage(Glib::wrap(CreatePageView(panel.description, handlers.navigate)));
    panel.place->pack_start(*view, Gtk::PACK_EXPAND_WIDGET);
    view->show();
  }
}

void GtkGuiRuntime::Show() {
  impl_->window.show_all();
  impl_->window.present();
  impl_->AfterFirstFrame();
}

void GtkGuiRuntime::Run() {
  Show();
  Gtk::Main::run(impl_->window);
}

bool GtkGuiRuntime::Visible() const {
  return impl_->window.get_visible();
}

std::string GtkGuiRuntime::TitleUtf8() const {
  return impl_->window.get_title().raw();
}

bool GtkGuiRuntime::PagePanelsMade() const {
  return impl_->pendingPanels.empty();
}

std::string GtkGuiRuntime::FocusedControl() const {
  // The innermost control that is, or holds, the widget with the focus: the page panel rather than
  // the group box around it.
  for (const Gtk::Widget* w = impl_->window.get_focus(); w != nullptr; w = w->get_parent()) {
    for (const auto& [name, control] : impl_->controls) {
      if (control.placed == w) return name;
    }
  }
  return std::string();
}

std::optional<ScreenRect> GtkGuiRuntime::ControlOnScreen(std::string_view control) const {
  const Control* c = impl_->Find(control);
  Glib::RefPtr<Gdk::Window> top = impl_->window.get_window();
  if (c == nullptr || !top || !c->placed->get_realized()) return std::nullopt;
  int x = 0;
  int y = 0;
  if (!c->placed->translate_coordinates(impl_->window, 0, 0, x, y)) return std::nullopt;
  int originX = 0;
  int originY = 0;
  top->get_origin(originX, originY);
  return ScreenRect{originX + x, originY + y, c->placed->get_allocated_width(),
                    c->placed->get_allocated_height()};
}

}  // namespace vantorel::platform
