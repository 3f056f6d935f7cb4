// The reference side of the escape-decoding benchmark: Node.js runs the same reply through the
// same literal and unescape, and times only its own work (the start-up and the file read stay
// out).
//
// Usage: node unicode_escape_node_bench.js REPLY ROUNDS
// REPLY holds an ASCII reply. After one untimed round, ROUNDS rounds are timed, each two ways:
//   literal  the statement "function xx(){var x='...';return unescape(x);}" evaluated and xx run,
//            on the reply already prepared (as the script host gets it);
//   routine  the whole routine: the preparing replacements, the statement and the restoring ones.
// Prints "literal S..." and "routine S..." with the wall-clock seconds of each round, the same
// with "-cpu" for the processor seconds of the whole process (its helper threads included), then
// "length N", the number of UTF-16 units of the result.
//
// Each round's statement differs in a trailing comment, so that no round is served from the
// engine's cache of evaluated sources. Sloppy mode, as the statement's literal needs.
const fs = require('fs');

const [replyPath, roundsText] = process.argv.slice(2);
const reply = fs.readFileSync(replyPath, 'latin1');
const rounds = Number(roundsText);

const prepare = (text) => {
  let prepared = text.split('\r\n').join('{$}');
  if (prepared.startsWith('\r')) prepared = prepared.slice(1);
  return prepared.split('\\u').join('%u').split("'").join('\u2019');
};
const restore = (text) => text.split('\u2019').join("'").split('{$}').join('\r\n');

let round = 0;
const evaluate = (prepared) => {
  (0, eval)(`function xx(){var x='${prepared}';return unescape(x);}//${round++}`);
  return globalThis.xx();
};

const seconds = (start) => {
  const [whole, nanos] = process.hrtime(start);
  return whole + nanos / 1e9;
};
const cpuSeconds = (start) => {
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1e6;
};

const preparedReply = prepare(reply);
let length = restore(evaluate(prepare(reply))).length;  // the untimed round
const literal = [];
const routine = [];
const literalCpu = [];
const routineCpu = [];
for (let i = 0; i < rounds; ++i) {
  let start = process.hrtime();
  let cpuStart = process.cpuUsage();
  length = evaluate(preparedReply).length;
  literal.push(seconds(start));
  literalCpu.push(cpuSeconds(cpuStart));

  start = process.hrtime();
  cpuStart = process.cpuUsage();
  length = restore(evaluate(prepare(reply))).length;
  routine.push(seconds(start));
  routineCpu.push(cpuSeconds(cpuStart));
}
console.log(`literal ${literal.join(' ')}`);
console.log(`routine ${routine.join(' ')}`);
console.log(`literal-cpu ${literalCpu.join(' ')}`);
console.log(`routine-cpu ${routineCpu.join(' ')}`);
console.log(`length ${length}`);
