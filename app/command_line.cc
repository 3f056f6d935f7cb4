#include "app/command_line.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/settings_file.h"

namespace vantorel {
namespace {

struct ContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFree>;

// A string option's value as the parser leaves it (owned by the caller), taken into the layer.
std::optional<Setting> Taken(gchar*& value, std::string_view key) {
  const OwnedText owned(std::exchange(value, nullptr));
  if (!owned) return std::nullopt;
  return Setting{owned.get(), "--" + std::string(key)};
}

std::string Description() {
  return "Each setting comes from the command line, else from the settings file\n  " +
         SettingsFilePath() +
         "\n(group [vantorel], keys resolver-host, ad-page, sample-page), else from the build.\n"
         "A bad value or an unreadable settings file stops the program with exit status 2.";
}

}  // namespace

CommandLine ParseCommandLine(int& argc, char**& argv, GOptionGroup* toolkitOptions) {
  gchar* resolverHost = nullptr;
  gchar* adPage = nullptr;
  gchar* samplePage = nullptr;
  gboolean showSettings = FALSE;
  gboolean version = FALSE;
  const Settings defaults = BuildDefaultSettings();
  const std::string resolverHelp =
      "Host of the resolver service (build default " + defaults.resolverHost.value + ")";
  const std::string adHelp =
      "Page the lower panel shows (build default " + defaults.adPage.value + ")";
  const std::string sampleHelp = "Material page address the input box starts with (build default " +
                                 defaults.samplePage.value + ")";
  const GOptionEntry entries[] = {
      {"resolver-host", 0, 0, G_OPTION_ARG_STRING, &resolverHost, resolverHelp.c_str(),
       "HOST[:PORT]"},
      {"ad-page", 0, 0, G_OPTION_ARG_STRING, &adPage, adHelp.c_str(), "URL"},
      {"sample-page", 0, 0, G_OPTION_ARG_STRING, &samplePage, sampleHelp.c_str(), "URL"},
      {"show-settings", 0, 0, G_OPTION_ARG_NONE, &showSettings,
       "Print the settings in force and where each comes from, then exit", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };

  const std::unique_ptr<GOptionContext, ContextFree> context(g_option_context_new(nullptr));
  g_option_context_set_summary(
      context.get(),
      "Asks the resolver service for the download address of a stock-image material page.");
  const std::string description = Description();
  g_option_context_set_description(context.get(), description.c_str());
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  if (toolkitOptions != nullptr) g_option_context_add_group(context.get(), toolkitOptions);

  CommandLine line;
  GError* rawError = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &argc, &argv, &rawError);
  line.settings.resolverHost = Taken(resolverHost, kResolverHostKey);
  line.settings.adPage = Taken(adPage, kAdPageKey);
  line.settings.samplePage = Taken(samplePage, kSamplePageKey);
  line.showSettings = showSettings;
  line.version = version;
  if (!parsed) {
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    line.error = std::string(error->message) + " (vantorel --help lists the options)";
  } else if (argc > 1) {
    line.error =
        "unexpected argument \"" + std::string(argv[1]) + "\" (vantorel --help lists the options)";
  }
  return line;
}

}  // namespace vantorel
