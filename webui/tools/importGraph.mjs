// The web UI's imports counted: circles among the modules the program runs, and every import the
// layers forbid (tools/layers.js). Fails when there is any.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { importProblem, isTestSupport, placeOf, SEAMS, seamPathOf, targetOf } from './layers.js';

const srcDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');
const rel = (file) => path.relative(srcDir, file).split(path.sep).join('/');

const files = [];
(function walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full);
    else if (/\.tsx?$/.test(entry.name)) files.push(full);
  }
})(srcDir);
const known = new Set(files.map(rel));
const moduleOf = (target) => ['', '.ts', '.tsx', '/index.ts', '/index.tsx'].map((end) => target + end).find((m) => known.has(m));

// Each file's imports: {target, runtime}. A type-only import is not run, so it closes no circle.
function importsOf(file) {
  const source = ts.createSourceFile(file, fs.readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
  const found = [];
  const add = (node, runtime) => {
    if (node && ts.isStringLiteral(node)) {
      const target = targetOf(srcDir, file, node.text);
      if (target) found.push({ target, runtime });
    }
  };
  const visit = (node) => {
    if (ts.isImportDeclaration(node)) add(node.moduleSpecifier, !node.importClause?.isTypeOnly);
    else if (ts.isExportDeclaration(node)) add(node.moduleSpecifier, !node.isTypeOnly);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) add(node.argument.literal, false);
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) add(node.arguments[0], true);
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

const graph = new Map();
const problems = [];
const pairs = new Set();
const seamsUsed = new Set();
let count = 0;
for (const file of files) {
  const from = rel(file);
  const runtime = [];
  for (const { target, runtime: runs } of importsOf(file)) {
    count++;
    const problem = importProblem(from, target);
    if (problem) problems.push(`${from} → ${target}: ${problem}`);
    const [a, b] = [placeOf(from), placeOf(target)];
    if (!isTestSupport(from) && a?.feature && b?.feature && a.feature !== b.feature)
      seamsUsed.add(seamPathOf(target));
    const folderOf = (p) => p.split('/').slice(0, -1).join('/');
    if (folderOf(from) !== folderOf(target)) pairs.add(`${folderOf(from)} ${folderOf(target)}`);
    const module = moduleOf(target);
    if (runs && module && !isTestSupport(from)) runtime.push(module);
  }
  if (!isTestSupport(from)) graph.set(from, runtime);
}

// Strongly connected groups of more than one module, or a module importing itself (Tarjan).
const circles = [];
{
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const connect = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        connect(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const group = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1 || (graph.get(v) ?? []).includes(v)) circles.push(group);
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) connect(v);
}

// A seam nothing crosses any more is a door left open: it goes from the list.
for (const seam of SEAMS) for (const p of seam.paths) if (!seamsUsed.has(p)) problems.push(`seam ${p}: no other feature uses it`);

console.log(`web UI imports: ${files.length} files, ${count} imports across ${pairs.size} folder pairs`);
console.log(`circles: ${circles.length}; imports the layers forbid: ${problems.length}`);
for (const group of circles) console.log(`  circle: ${group.join(' → ')}`);
for (const problem of problems) console.log(`  ${problem}`);
process.exit(circles.length + problems.length === 0 ? 0 : 1);
