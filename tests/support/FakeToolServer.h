// A stand-in for "npx" that answers as a tool server over standard input and output.

#pragma once

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace TestSupport {

// A tool server in sh whose behaviour the file "mode" beside it chooses: "silent" never answers
// the handshake, "nolist" refuses the tool list; the tool "quit" ends the server.
inline constexpr const char* fakeToolServer = R"(#!/bin/sh
PATH=/usr/bin:/bin
here=$(dirname "$0")
mode=$(cat "$here/mode" 2>/dev/null)
echo "started $*" >&2
[ -n "$PUPPETEER_EXECUTABLE_PATH" ] && printf '%s %s' "$PUPPETEER_SKIP_DOWNLOAD" "$PUPPETEER_EXECUTABLE_PATH" > "$here/browser"
while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9][0-9]*\).*/\1/p')
  case "$line" in
    *'"method":"initialize"'*)
      if [ "$mode" = silent ]; then echo "waiting for a licence key" >&2; continue; fi
      printf '{"jsonrpc":"2.0","id":%s,"result":{"protocolVersion":"2024-11-05","capabilities":{}}}\n' "$id" ;;
    *'"method":"tools/list"'*)
      if [ "$mode" = nolist ]; then printf '{"jsonrpc":"2.0","id":%s,"error":{"code":-1,"message":"no"}}\n' "$id"; continue; fi
      printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[{"name":"read_graph","inputSchema":{"type":"object"}},{"name":"quit"}]}}\n' "$id" ;;
    *'"name":"quit"'*) echo "bye" >&2; exit 1 ;;
    *'"method":"tools/call"'*)
      printf '{"jsonrpc":"2.0","id":%s,"result":{"content":[{"type":"text","text":"graaf"}]}}\n' "$id" ;;
  esac
done
)";

// Writes the fake server into `folder` as the executable "npx".
inline void installFakeNpx(const std::string& folder)
{
    const std::string npx = folder + "/npx";
    std::ofstream(npx) << fakeToolServer;
    ::chmod(npx.c_str(), 0755);
}

} // namespace TestSupport
