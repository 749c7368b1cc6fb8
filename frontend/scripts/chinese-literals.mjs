#!/usr/bin/env node
// Lists the string and template literals (and JSX text) of frontend/src that hold Chinese
// characters, outside the language layer, with file:line and the text. With --check it is one of
// the lint checks (CTest frontend_chinese_literals): a new literal that is not allowed below fails
// it. Every text a user sees goes through the i18next keys; a Chinese literal left in the code
// is either one the program stores or sends (markers, file names, key aliases, cloud payloads,
// prompts, texts fixed in Chinese), or a text that still lacks its English form.
//
// Deliberate ones are kept out of the list in two ways:
//   - a trailing (or preceding-line) comment `// zh-only: <reason>` on the literal's line;
//   - scripts/chinese-literals.allow: one `path-or-prefix  reason` per line ('#' starts a comment),
//     for modules whose Chinese texts are all stored or sent (prompts, record readers); or
//     `path|text|text  reason` for only those literals of a module that also shows texts.
// Property names (`{ 是否需要配音: … }`, `record['是否需要配音']`) are keys of stored files, and a
// literal whose English form stands beside it (a `{ zh, en }` pair, `isEnglish ? 'Retry' : '重试'`,
// `said('请求失败', 'Request failed')`, `['目标项目文件已存在', 'target project file already exists']`)
// has its English already: neither is listed.
//
// Usage: node scripts/chinese-literals.mjs [--all] [--json] [--check] [paths under src...]
//   --all    list the allowed ones too, marked
//   --json   one JSON array instead of lines
//   --check  exit 1 when anything not allowed is listed
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const srcDir = path.join(root, 'src');
const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const wanted = args.filter((arg) => !arg.startsWith('--'));

const CJK = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/;
const HAN = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]/;
const TEST_FILE = /(\.test\.|Testkit\.|TestHarness\.|testkit\.|\/test\/|\/testing\/|\/integration\/)/;

function allowList() {
  const file = path.join(root, 'scripts', 'chinese-literals.allow');
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .map((line) => line.replace(/#.*$/, '').trim())
    .filter(Boolean)
    .map((line) => {
      const [target, ...reason] = line.split(/\s+/);
      const [prefix, ...texts] = target.split('|');
      return { prefix, texts, reason: reason.join(' ') };
    });
}

function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.(ts|tsx)$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [full] : [];
  });
}

// A literal that only names a property: a key of a stored or sent document.
function isPropertyName(node) {
  const parent = node.parent;
  if (!parent) return false;
  if ((ts.isPropertyAssignment(parent) || ts.isPropertySignature(parent) || ts.isPropertyDeclaration(parent)) && parent.name === node)
    return true;
  if (ts.isElementAccessExpression(parent) && parent.argumentExpression === node) return true;
  if (ts.isLiteralTypeNode(parent)) return true;
  if (ts.isImportDeclaration(parent) || ts.isExportDeclaration(parent)) return true;
  return false;
}

const hasHan = (node) => {
  const text = literalText(node);
  return text !== null && HAN.test(text);
};
const isTextLiteral = (node) => literalText(node) !== null;

// A literal with its English form beside it: the `zh` member of an object that has an `en` one,
// the Chinese branch of a choice whose other branch is English, or the first of a (zh, en) pair
// of arguments (`said('请求失败', 'Request failed')`).
function hasEnglishBeside(node) {
  const parent = node.parent;
  if (!parent) return false;
  if (ts.isPropertyAssignment(parent) && parent.initializer === node && ts.isObjectLiteralExpression(parent.parent)) {
    const names = parent.parent.properties.map((p) =>
      p.name && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name)) ? p.name.text : '',
    );
    return names.includes('zh') && names.includes('en');
  }
  if (ts.isConditionalExpression(parent)) {
    const other = parent.whenTrue === node ? parent.whenFalse : parent.whenTrue;
    return isTextLiteral(other) && !hasHan(other);
  }
  if (ts.isCallExpression(parent) && parent.arguments.length >= 2 && parent.arguments[0] === node) {
    const second = parent.arguments[1];
    return isTextLiteral(second) && !hasHan(second);
  }
  if (ts.isArrayLiteralExpression(parent) && parent.elements.length === 2 && parent.elements[0] === node) {
    const second = parent.elements[1];
    return isTextLiteral(second) && !hasHan(second);
  }
  return false;
}

function literalText(node) {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isTemplateExpression(node))
    return node.head.text + node.templateSpans.map((span) => `\${${span.expression.getText()}}${span.literal.text}`).join('');
  if (ts.isJsxText(node)) return node.text.trim();
  return null;
}

function zhOnlyReason(lines, line) {
  for (const text of [lines[line], lines[line - 1] ?? '']) {
    const match = /\/\/\s*zh-only:\s*(.+)$/.exec(text);
    if (match && (text === lines[line] || /^\s*\/\//.test(text))) return match[1].trim();
  }
  return null;
}

const allowed = allowList();
const results = [];
const targets = wanted.length > 0 ? wanted.map((p) => path.resolve(root, p)) : [srcDir];
for (const target of targets) {
  const files = fs.statSync(target).isDirectory() ? sourceFiles(target) : [target];
  for (const file of files) {
    const rel = path.relative(root, file).split(path.sep).join('/');
    if (TEST_FILE.test(`/${rel}`)) continue;
    const text = fs.readFileSync(file, 'utf8');
    if (!CJK.test(text)) continue;
    const lines = text.split('\n');
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    const entries = allowed.filter(
      (entry) => rel === entry.prefix || rel.startsWith(entry.prefix.endsWith('/') ? entry.prefix : `${entry.prefix}/`),
    );
    const allowedReason = (value) => entries.find((entry) => entry.texts.length === 0 || entry.texts.includes(value))?.reason ?? null;
    const visit = (node) => {
      const value = literalText(node);
      if (value !== null && HAN.test(value) && !isPropertyName(node) && !hasEnglishBeside(node)) {
        const line = source.getLineAndCharacterOfPosition(node.getStart(source)).line;
        const reason = zhOnlyReason(lines, line) ?? allowedReason(value);
        if (reason === null || flag('--all')) results.push({ file: rel, line: line + 1, text: value, allowed: reason });
      }
      // A template's parts are reported once, as the whole template.
      if (!ts.isTemplateExpression(node)) ts.forEachChild(node, visit);
      else for (const span of node.templateSpans) ts.forEachChild(span.expression, visit);
    };
    visit(source);
  }
}

// Written at once: a reader that stops early (`| head`) ends the output, not the run.
process.stdout.on('error', (error) => {
  if (error.code !== 'EPIPE') throw error;
});
if (flag('--json')) {
  process.stdout.write(`${JSON.stringify(results, null, 2)}\n`);
} else {
  const lines = results.map((r) => {
    const shown = r.text.replace(/\s+/g, ' ');
    return `${r.file}:${r.line}  ${shown.length > 120 ? `${shown.slice(0, 117)}...` : shown}${r.allowed ? `  [zh-only: ${r.allowed}]` : ''}`;
  });
  const open = results.filter((r) => !r.allowed).length;
  lines.push(`${open} Chinese literal(s) to review${flag('--all') ? `, ${results.length - open} allowed` : ''}`);
  process.stdout.write(`${lines.join('\n')}\n`);
}
if (flag('--check') && results.some((r) => !r.allowed)) process.exitCode = 1;
