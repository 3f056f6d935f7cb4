// The reference window of the window benchmark: what a bare gtkmm program shows when it lays out
// the main window's controls by hand (same size, places, texts, style and the same raised green
// label), with nothing of the system behind them. bare_window.cc shows it alone,
// bare_web_window.cc with a WebKitGTK view in the group box, loading a page the plain way, and
// bare_resolve_window.cc with a button that GETs an address and appends the reply.
//
// Header-only, GUI thread only; the programs build it after Gtk::Main and run it.
#pragma once

#include <gtkmm.h>

#include <string>

namespace vantorel::bench {

// Text drawn twice with Pango, white one pixel down and right and then in colour, as the main
// window's transparent label is.
class BareRaisedLabel final : public Gtk::DrawingArea {
 public:
  explicit BareRaisedLabel(std::string text) : text_(std::move(text)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text_);
    layout->set_width(get_allocated_width() * Pango::SCALE);
    layout->set_wrap(Pango::WRAP_WORD_CHAR);
    pango_layout_set_line_spacing(layout->gobj(), 0.85F);
    context->set_source_rgb(1, 1, 1);
    context->move_to(1, 1);
    layout->show_in_cairo_context(context);
    context->set_source_rgb(0, 128 / 255.0, 0);
    context->move_to(0, 0);
    layout->show_in_cairo_context(context);
    return true;
  }

 private:
  std::string text_;
};

class BareWindow : public Gtk::Window {
 public:
  BareWindow() {
    set_title("Quillmarsh  Vantorel");
    set_resizable(false);
    set_position(Gtk::WIN_POS_CENTER);
    root_.set_size_request(540 - 6, 465 - 23 - 6);
    add(root_);
    auto style = Gtk::CssProvider::create();
    style->load_from_data(
        "window, window * { font-size: 9pt; }"
        "entry, button { min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }"
        "button { padding-left: 2px; padding-right: 2px; }");
    get_style_context()->add_provider_for_screen(get_screen(), style,
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    frame_.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    frame_.set_size_request(520, 120);
    group_.put(frame_, 0, 0);
    group_.set_size_request(520, 120);
    root_.put(group_, 8, 312);

    check_.set_active(true);
    check_.set_size_request(80, 24);
    root_.put(check_, 360, 31);

    label_.set_size_request(336, 64);
    root_.put(label_, 16, 69);

    output_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    scrolled_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
    scrolled_.set_overlay_scrolling(false);
    scrolled_.set_shadow_type(Gtk::SHADOW_IN);
    scrolled_.add(output_);
    scrolled_.set_size_request(521, 168);
    root_.put(scrolled_, 7, 128);

    address_.set_text("https://www.ferrostock.example/ycwordart/10530592.html");
    address_.set_size_request(344, 32);
    root_.put(address_, 8, 26);

    button_.set_size_request(56, 32);
    root_.put(button_, 456, 26);
  }

  // Where the page view goes: the group box's inside, 2 right of and 8 below its corner.
  Gtk::Layout& Group() { return group_; }
  Gtk::Button& Button() { return button_; }
  Gtk::TextView& Output() { return output_; }

 private:
  Gtk::Fixed root_;
  Gtk::Layout group_;
  Gtk::Frame frame_;
  Gtk::CheckButton check_{"图片格式"};
  BareRaisedLabel label_{
      "注：地址请输入正确的Ferrostock图片页面地址\r\n\r\n"
      "例如解析地址有png和PSD两种格式的话，勾选图片格式默认为第一种。"};
  Gtk::ScrolledWindow scrolled_;
  Gtk::TextView output_;
  Gtk::Entry address_;
  Gtk::Button button_{"解析"};
};

}  // namespace vantorel::bench
