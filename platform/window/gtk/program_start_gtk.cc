// The program's start on GTK: GLib's option parser with GTK's own option group, then the display,
// the default icon, the program's folder and the main loop.
#include "platform/window/program_start.h"

#include <glib.h>
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/window/gtk/glib_handles.h"
#include "platform/window/gtk/gtk_gui_runtime.h"

namespace vantorel::platform {
namespace {

// Where the parser leaves each option's value: a string it allocates, or a flag.
struct OptionSlots {
  std::vector<gchar*> strings;
  std::vector<gboolean> flags;

  explicit OptionSlots(std::size_t count) : strings(count, nullptr), flags(count, FALSE) {}
  ~OptionSlots() {
    for (gchar* value : strings) g_free(value);
  }
  OptionSlots(const OptionSlots&) = delete;
  OptionSlots& operator=(const OptionSlots&) = delete;
};

std::vector<GOptionEntry> Entries(const ProgramOptions& offered, OptionSlots& slots) {
  std::vector<GOptionEntry> entries;
  for (std::size_t i = 0; i < offered.options.size(); ++i) {
    const ProgramOption& option = offered.options[i];
    const bool takesValue = !option.valueName.empty();
    entries.push_back({option.name.c_str(), 0, 0,
                       takesValue ? G_OPTION_ARG_STRING : G_OPTION_ARG_NONE,
                       takesValue ? static_cast<gpointer>(&slots.strings[i])
                                  : static_cast<gpointer>(&slots.flags[i]),
                       option.help.c_str(), takesValue ? option.valueName.c_str() : nullptr});
  }
  entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});
  return entries;
}

// The program works from its own folder, wherever it was started from.
void EnterProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) std::filesystem::current_path(self.parent_path(), error);
}

}  // namespace

ParsedCommandLine ParseProgramCommandLine(int& argc, char**& argv, const ProgramOptions& offered) {
  OptionSlots slots(offered.options.size());
  const std::vector<GOptionEntry> entries = Entries(offered, slots);
  const glib::OptionContext context(g_option_context_new(nullptr));
  g_option_context_set_summary(context.get(), offered.summary.c_str());
  g_option_context_set_description(context.get(), offered.description.c_str());
  g_option_context_add_main_entries(context.get(), entries.data(), nullptr);
  // The toolkit's group takes its own options; the parser owns it from here. The display itself
  // waits until the program has checked what it was given.
  g_option_context_add_group(context.get(), gtk_get_option_group(FALSE));

  ParsedCommandLine parsed;
  GError* rawError = nullptr;
  if (!g_option_context_parse(context.get(), &argc, &argv, &rawError)) {
    const glib::Error error(rawError);
    parsed.error = error->message;
  }
  for (std::size_t i = 0; i < offered.options.size(); ++i) {
    const std::string& name = offered.options[i].name;
    if (slots.strings[i] != nullptr) {
      const glib::OwnedText value(std::exchange(slots.strings[i], nullptr));
      parsed.values.emplace(name, value.get());
    }
    if (slots.flags[i]) parsed.flags.insert(name);
  }
  for (int i = 1; i < argc; ++i) parsed.arguments.emplace_back(argv[i]);
  return parsed;
}

WindowProgramEnd RunWindowProgram(int& argc, char**& argv, std::string_view iconName,
                                  const WindowDescription& description, WindowHandlers handlers) {
  if (!gtk_init_check(&argc, &argv)) return WindowProgramEnd::kNoDisplay;
  const Gtk::Main toolkit(argc, argv);
  Gtk::Window::set_default_icon_name(std::string(iconName));
  EnterProgramFolder();
  GtkGuiRuntime window(description, std::move(handlers));
  window.Run();
  return WindowProgramEnd::kClosed;
}

}  // namespace vantorel::platform
