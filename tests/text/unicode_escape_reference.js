// The escape decoder's routine computed by Node.js, as the reference that the decoding tests
// compare DecodeUnicodeEscapes with. The string literal is read by the engine itself (eval) and
// the "%" forms by its global unescape, so only the steps around them are written out here.
//
// Usage: node unicode_escape_reference.js INPUT OUTPUT
// INPUT lines, fields separated by one space, texts as hexadecimal UTF-8:
//   stream 0|1          whether the stream object exists (its reading is the fallback)
//   gbk TEXT BYTES      the code-page-936 bytes (hexadecimal) of a non-ASCII character
//   case TEXT           one reply
// OUTPUT: one line per case, the decoded text as hexadecimal UTF-8.
//
// This file stays in sloppy mode: legacy octal escapes are syntax errors in strict code.
const fs = require('fs');

const [inputPath, outputPath] = process.argv.slice(2);
const lines = fs.readFileSync(inputPath, 'latin1').split('\n').filter((line) => line !== '');

let streamExists = false;
const gbk = new Map();
const cases = [];
const fromHex = (hex) => Buffer.from(hex, 'hex').toString('utf8');
for (const line of lines) {
  const [kind, first, second] = line.split(' ');
  if (kind === 'stream') streamExists = first === '1';
  else if (kind === 'gbk') gbk.set(fromHex(first), Buffer.from(second, 'hex'));
  else if (kind === 'case') cases.push(fromHex(first || ''));
  else throw new Error(`unknown input line: ${line}`);
}
gbk.set('\u2019', Buffer.from([0xa1, 0xaf]));

// Texts of the system cannot hold NUL: a text made from a string ends before its first one.
const cutAtNul = (text) => {
  const nul = text.indexOf('\0');
  return nul < 0 ? text : text.slice(0, nul);
};

// The code-page-936 bytes of a prepared piece (only ASCII and the characters listed in INPUT).
function gbkBytes(text) {
  const parts = [];
  for (const character of text) {
    if (character.codePointAt(0) < 0x80) {
      parts.push(Buffer.from(character, 'latin1'));
    } else if (gbk.has(character)) {
      parts.push(gbk.get(character));
    } else {
      const code = character.codePointAt(0).toString(16);
      throw new Error(`no code-page-936 bytes given for U+${code}`);
    }
  }
  return Buffer.concat(parts);
}

// The stream object's reading of bytes as UTF-16, low byte first: a leading byte-order mark and
// an odd last byte are not part of the text.
function streamRead(bytes) {
  if (!streamExists) return '';
  let start = 0;
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) start = 2;
  const end = start + ((bytes.length - start) & ~1);
  return cutAtNul(bytes.subarray(start, end).toString('utf16le'));
}

// A piece without bare line breaks: the literal and unescape, or the stream reading of the
// piece's bytes when that gives nothing (a literal that does not compile, or a NUL first).
function decodePiece(piece) {
  let decoded = '';
  try {
    decoded = cutAtNul(unescape((0, eval)(`'${piece}'`)));
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
  }
  return decoded !== '' ? decoded : streamRead(gbkBytes(piece));
}

function decodeUnicodeEscapes(reply) {
  let prepared = reply.split('\r\n').join('{$}');
  if (prepared.startsWith('\r')) prepared = prepared.slice(1);
  prepared = prepared.split('\\u').join('%u').split("'").join('\u2019');

  // Pieces between bare line breaks; the breaks stay, and so does a piece's trailing unpaired
  // backslash, which would otherwise escape the closing quote.
  let decoded = '';
  const parts = prepared.split(/([\r\n])/);
  for (let i = 0; i < parts.length; ++i) {
    if (i % 2 === 1) {
      decoded += parts[i];
      continue;
    }
    let piece = parts[i];
    const trailing = /\\+$/.exec(piece);
    const keepBackslash = trailing !== null && trailing[0].length % 2 === 1;
    if (keepBackslash) piece = piece.slice(0, -1);
    if (piece !== '') decoded += decodePiece(piece);
    if (keepBackslash) decoded += '\\';
  }
  return decoded.split('\u2019').join("'").split('{$}').join('\r\n');
}

const output = cases.map(
  (reply) => Buffer.from(decodeUnicodeEscapes(reply), 'utf8').toString('hex'));
fs.writeFileSync(outputPath, output.join('\n') + '\n');
