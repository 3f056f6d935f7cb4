// The tool's run-time settings: the resolver service's host, the page the page panel loads and
// the page address 编辑框1 starts with, each with where its value came from.
//
// A value comes from the command line if it is given there, else from the settings file, else
// from the build (the CMake cache variables VANTOREL_RESOLVER_HOST, VANTOREL_AD_PAGE,
// VANTOREL_SAMPLE_PAGE). MergeSettings is that rule as a pure function; it also checks the
// values, so that a mistyped one stops the program with a message naming it instead of sending
// requests nowhere. Every value the user gave is checked, even one a higher source overrides, so
// that a broken settings file never goes unnoticed; a build default is checked when it is used.
//
// Values are UTF-8. The program installs the merged settings with ScopedSettings before the
// window is built; the resolve action and the window description read them through
// SettingsInForce. Pure functions, any thread; installing is for start-up (or a test's start) on
// the GUI thread, which alone reads the settings in force.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

struct Setting {
  std::string value;
  // Where the value came from, as messages name it: "--resolver-host" for the command line,
  // "PATH:LINE: resolver-host" for the settings file, "the build default" for the build.
  std::string origin;
};

struct Settings {
  Setting resolverHost;  // HOST or HOST:PORT; the resolver address is https://HOST/...
  Setting adPage;        // an http or https address
  Setting samplePage;    // an http or https address
};

// The values one source gives; a source need not give all three.
struct SettingsLayer {
  std::optional<Setting> resolverHost{};
  std::optional<Setting> adPage{};
  std::optional<Setting> samplePage{};
};

// The names of the three settings: the settings file's keys and, after "--", the options.
inline constexpr std::string_view kResolverHostKey = "resolver-host";
inline constexpr std::string_view kAdPageKey = "ad-page";
inline constexpr std::string_view kSamplePageKey = "sample-page";

// The settings the build was configured with.
Settings BuildDefaultSettings();

struct SettingsOutcome {
  Settings settings;  // meaningful only when error is empty
  std::string error;  // one line naming the value and its origin; empty when all is well
};

// The settings in force: the command line over the settings file over the defaults, every value
// checked as the header's opening paragraph says.
SettingsOutcome MergeSettings(const SettingsLayer& commandLine, const SettingsLayer& file,
                              const Settings& defaults);

// A host name (letters, digits and hyphens in dot-separated labels), an IPv4 address in dotted
// decimal, or an IPv6 address in brackets, optionally followed by ":" and a port of 1 to 65535.
bool IsHostWithOptionalPort(std::string_view text);

// "http://" or "https://" (the scheme in either case), a host as above, and an optional path,
// query and fragment without blanks or control characters; every character must be one code page
// 936 holds, as the tool keeps the address in it.
bool IsWebAddress(std::string_view text);

// The settings as the lines of a settings file, each value preceded by a comment saying where it
// came from, for `vantorel --show-settings`.
std::string SettingsFileText(const Settings& settings);

// The settings in force; the build defaults while none are installed.
const Settings& SettingsInForce();

class ScopedSettings {
 public:
  explicit ScopedSettings(const Settings& settings);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Settings settings_;
  const Settings* previous_;
};

}  // namespace vantorel
