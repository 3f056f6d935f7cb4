#include "app/command_line.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/settings_file.h"
#include "platform/window/program_start.h"

namespace vantorel {
namespace {

constexpr std::string_view kShowSettings = "show-settings";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kListsTheOptions = " (vantorel --help lists the options)";

std::string Description() {
  return "Each setting comes from the command line, else from the settings file\n  " +
         SettingsFilePath() +
         "\n(group [vantorel], keys resolver-host, ad-page, sample-page), else from the build.\n"
         "A bad value or an unreadable settings file stops the program with exit status 2.";
}

platform::ProgramOptions Offered() {
  const Settings defaults = BuildDefaultSettings();
  return {
      .summary =
          "Asks the resolver service for the download address of a stock-image material page.",
      .description = Description(),
      .options =
          {
              {std::string(kResolverHostKey), "HOST[:PORT]",
               "Host of the resolver service (build default " + defaults.resolverHost.value + ")"},
              {std::string(kAdPageKey), "URL",
               "Page the lower panel shows (build default " + defaults.adPage.value + ")"},
              {std::string(kSamplePageKey), "URL",
               "Material page address the input box starts with (build default " +
                   defaults.samplePage.value + ")"},
              {std::string(kShowSettings), "",
               "Print the settings in force and where each comes from, then exit"},
              {std::string(kVersion), "", "Print the version and exit"},
          },
  };
}

// An option's value as the parser found it, taken into the layer.
std::optional<Setting> Taken(const platform::ParsedCommandLine& parsed, std::string_view key) {
  const auto value = parsed.values.find(key);
  if (value == parsed.values.end()) return std::nullopt;
  return Setting{value->second, "--" + std::string(key)};
}

}  // namespace

CommandLine ParseCommandLine(int& argc, char**& argv) {
  const platform::ParsedCommandLine parsed =
      platform::ParseProgramCommandLine(argc, argv, Offered());
  CommandLine line;
  line.settings.resolverHost = Taken(parsed, kResolverHostKey);
  line.settings.adPage = Taken(parsed, kAdPageKey);
  line.settings.samplePage = Taken(parsed, kSamplePageKey);
  line.showSettings = parsed.flags.contains(kShowSettings);
  line.version = parsed.flags.contains(kVersion);
  if (!parsed.error.empty()) {
    line.error = parsed.error + std::string(kListsTheOptions);
  } else if (!parsed.arguments.empty()) {
    line.error =
        "unexpected argument \"" + parsed.arguments.front() + "\"" + std::string(kListsTheOptions);
  }
  return line;
}

}  // namespace vantorel
