#include "app/settings_file.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/desktop_files.h"

namespace vantorel {
namespace {

constexpr const char* kGroup = "vantorel";

// The text's lines, each without its line end.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// The parser reports what is wrong but not where. It reads line by line and a fault stays a
// fault, so the faulty line is the first that makes the text up to it fail: found by halving.
std::size_t FaultyLine(std::string_view content) {
  std::vector<std::size_t> ends;  // where the text up to each line ends
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t newline = content.find('\n', at);
    at = newline == std::string_view::npos ? content.size() : newline + 1;
    ends.push_back(at);
  }
  std::size_t good = 0, bad = ends.size();  // lines 1..good load; lines 1..bad do not
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    (platform::KeyFile::Parse(content.substr(0, ends[middle - 1])) ? good : bad) = middle;
  }
  return bad;
}

struct Placed {
  std::string key;
  std::size_t line = 0;
};

// Where each key of the group stands (the last of a repeated key counts, as in the parser), or
// the message for the first line the file's layout does not allow.
std::string PlaceKeys(const std::string& path, std::string_view content,
                      std::map<std::string, std::size_t, std::less<>>& lines) {
  const std::vector<std::string_view> all = Lines(content);
  std::string_view group;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = Trimmed(all[i]);
    const std::string where = path + ":" + std::to_string(i + 1) + ": ";
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with('[')) {
      group = line.substr(1, line.find(']') - 1);
      if (group != kGroup) {
        return where + "unknown group [" + std::string(group) + "]; the file holds [" + kGroup +
               "] only";
      }
      continue;
    }
    const std::string_view key = Trimmed(line.substr(0, line.find('=')));
    if (key != kResolverHostKey && key != kAdPageKey && key != kSamplePageKey) {
      return where + "unknown key \"" + std::string(key) + "\"; known are " +
             std::string(kResolverHostKey) + ", " + std::string(kAdPageKey) + " and " +
             std::string(kSamplePageKey);
    }
    lines[std::string(key)] = i + 1;
  }
  return {};
}

}  // namespace

std::string SettingsFilePath() {
  return platform::UserConfigFilePath("vantorel", "settings.ini");
}

SettingsFileOutcome ReadSettingsFile(const std::string& path) {
  const platform::WholeFile whole = platform::ReadWholeFile(path);
  if (!whole.found) return {};
  if (!whole.error.empty()) return {{}, "cannot read the settings file: " + whole.error};
  return ParseSettingsFile(path, whole.content);
}

SettingsFileOutcome ParseSettingsFile(const std::string& path, const std::string& content) {
  // The parser would end a value at a NUL without a word.
  if (const std::size_t nul = content.find('\0'); nul != std::string::npos) {
    const std::size_t line = Lines(std::string_view(content).substr(0, nul + 1)).size();
    return {{}, path + ":" + std::to_string(line) + ": holds a NUL character"};
  }
  std::string message;
  std::optional<platform::KeyFile> file = platform::KeyFile::Parse(content, &message);
  if (!file) return {{}, path + ":" + std::to_string(FaultyLine(content)) + ": " + message};

  std::map<std::string, std::size_t, std::less<>> lines;
  SettingsFileOutcome outcome;
  outcome.error = PlaceKeys(path, content, lines);
  if (!outcome.error.empty()) return outcome;

  const std::array<std::pair<std::string_view, std::optional<Setting>*>, 3> keys = {{
      {kResolverHostKey, &outcome.settings.resolverHost},
      {kAdPageKey, &outcome.settings.adPage},
      {kSamplePageKey, &outcome.settings.samplePage},
  }};
  for (const auto& [key, setting] : keys) {
    const auto line = lines.find(key);
    if (line == lines.end()) continue;
    const std::string origin = path + ":" + std::to_string(line->second) + ": " + std::string(key);
    // Blanks after a value are dropped before its escapes are read, so that "\s" keeps a space.
    const std::string kept = file->RawValue(kGroup, key).value_or(std::string());
    const std::size_t end = kept.find_last_not_of(" \t");
    const std::string trimmed = kept.substr(0, end == std::string::npos ? 0 : end + 1);
    const platform::KeyFile::StringValue value = file->ReplaceAndReadString(kGroup, key, trimmed);
    if (!value.error.empty()) return {{}, origin + ": " + value.error};
    *setting = Setting{value.value, origin};
  }
  return outcome;
}

}  // namespace vantorel
