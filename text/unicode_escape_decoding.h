// Decoding the escapes of the resolver's reply into plain code-page-936 text, through the script
// host, with the stream object as the fallback reading.
//
// DecodeUnicodeEscapes prepares the reply so that it fits inside a single-quoted string literal:
// each CR LF becomes "{$}", a lone CR as the very first byte goes, each "\u" becomes "%u" and each
// apostrophe the right single quotation mark A1 AF. The prepared text is then split at the line
// breaks that are still bare (LF, CR), which no literal may hold; each piece goes to a script
// host "ScriptControl" of its own as the literal of
//     function xx(){var x='PIECE';return unescape(x);}
// and comes back from Run("xx"), so the language reads its backslash escapes and unescape its
// "%uHHHH" and "%HH" forms. A piece that ends in an unpaired backslash sends the piece without it
// (that backslash would escape the closing quote) and the backslash is kept as it stands, as are
// the bare line breaks. A piece for which the script host gives nothing (no host, or a literal
// the language rejects) is read instead by UnicodeBytesToText from its prepared bytes. At the end
// every A1 AF becomes an apostrophe again and every "{$}" a CR LF, so a "{$}" that the reply held
// or produced comes out as CR LF too.
//
// UnicodeBytesToText reads bytes as UTF-16 (low byte first) through the "Adodb.Stream" object and
// gives the text in code page 936; the empty text when the stream object cannot be made.
//
// Neither reports an error. Each enters the calling thread's apartment for its objects and leaves
// it as it found it; both run on the thread of their caller (the GUI thread).
#pragma once

#include "text/bytes.h"
#include "text/text.h"

namespace vantorel {

Text DecodeUnicodeEscapes(const Text& text);

Text UnicodeBytesToText(const Bytes& bytes);

}  // namespace vantorel
