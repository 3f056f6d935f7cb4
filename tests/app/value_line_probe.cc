// value_line_probe: the resolve action's value line for one resolver address, asked and composed
// as the action does it, printed in UTF-8 on one line. The resolve tests run it inside namespaces
// of their own, where a host name cannot resolve without any lookup leaving the machine.
//
// Usage: value_line_probe ADDRESS. Exits 0 once the line is printed, 2 for a usage error.
#include <cstdio>
#include <string>

#include "app/resolve_action.h"
#include "text/code_page_conversion.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: value_line_probe ADDRESS\n", stderr);
    return 2;
  }
  using namespace vantorel;
  const std::string line = TextToUtf8(ValueLine(AskResolver(TextFromUtf8(argv[1])))) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}
