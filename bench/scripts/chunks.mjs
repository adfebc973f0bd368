// The built web UI's scripts as a graph: which chunks a page loads at once (the entry page's
// module script and modulepreloads, with their static imports, transitively) and which chunk a
// route's screen starts from. Chunks are read with the bundler's own parser.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

const webui = resolve(dirname(new URL(import.meta.url).pathname), '../../webui');
const { parseAst } = await import(pathToFileURL(createRequire(join(webui, 'package.json')).resolve('rolldown/parseAst')));

export const distDir = join(webui, 'dist');

function literal(node) {
  if (node?.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node?.type === 'TemplateLiteral' && node.expressions.length === 0) return node.quasis[0].value.cooked;
  return null;
}

// Every import() with a fixed specifier anywhere in the program.
function dynamicImports(node, found) {
  if (node === null || typeof node !== 'object') return found;
  if (Array.isArray(node)) {
    for (const child of node) dynamicImports(child, found);
    return found;
  }
  if (node.type === 'ImportExpression') {
    const specifier = literal(node.source);
    if (specifier) found.push(specifier);
  }
  for (const key of Object.keys(node)) if (key !== 'type') dynamicImports(node[key], found);
  return found;
}

function readChunk(dist, path) {
  const code = readFileSync(join(dist, path));
  const program = parseAst(code.toString('utf8'));
  const local = (specifier) => (specifier.startsWith('.') ? relative(dist, resolve(dist, dirname(path), specifier)) : null);
  const imports = program.body
    .filter((s) => s.source && ['ImportDeclaration', 'ExportNamedDeclaration', 'ExportAllDeclaration'].includes(s.type))
    .map((s) => local(s.source.value))
    .filter(Boolean);
  return { path, raw: code.length, brotli: brotliCompressSync(code, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length, imports, dynamic: dynamicImports(program, []).map(local).filter(Boolean) };
}

/** Every script of the build, and what the entry page loads at once. */
export function readScripts(dist = distDir) {
  const chunks = new Map();
  const walk = (dir) => {
    for (const item of readdirSync(join(dist, dir), { withFileTypes: true })) {
      const path = join(dir, item.name);
      if (item.isDirectory()) walk(path);
      else if (item.name.endsWith('.js')) chunks.set(path, readChunk(dist, path));
    }
  };
  walk('');
  const page = readFileSync(join(dist, 'index.html'), 'utf8');
  const tags = [...page.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"|<link\b[^>]*\brel="modulepreload"[^>]*\bhref="([^"]+)"/g)];
  const entries = tags.map((m) => relative(dist, resolve(dist, m[1] ?? m[2])));
  return { chunks, entries };
}

/** The chunks loaded with `roots`: they and their static imports, transitively. */
export function closure(chunks, roots) {
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(path)) return;
    const chunk = chunks.get(path);
    if (!chunk) throw new Error(`the build refers to a script it does not hold: ${path}`);
    seen.add(path);
    chunk.imports.forEach(visit);
  };
  roots.forEach(visit);
  return seen;
}

/** The chunk a screen starts from: the dynamic import named after the screen's module. */
export function screenChunk(chunks, screen) {
  const named = [...chunks.values()].flatMap((c) => c.dynamic).filter((p) => p.split('/').pop().startsWith(`${screen}-`));
  const found = [...new Set(named)];
  if (found.length !== 1) throw new Error(`expected one chunk for ${screen}, found ${found.length}`);
  return found[0];
}

export function weigh(chunks, paths) {
  let raw = 0;
  let brotli = 0;
  for (const path of paths) {
    raw += chunks.get(path).raw;
    brotli += chunks.get(path).brotli;
  }
  return { raw, brotli, count: paths.size ?? paths.length };
}
