import type { Plugin } from 'vite';
import { applyEdits, type SourceEdit, type Statement } from './sourceEdits.ts';

const ROUTER = /[\\/]node_modules[\\/]react-router[\\/]dist[\\/]production[\\/][^\\/]+\.mjs$/;
const MAKERS = new Set(['forwardRef', 'createContext', 'memo']);

type Expression = Extract<Statement, { type: 'ExpressionStatement' }>['expression'];
type Call = Extract<Expression, { type: 'CallExpression' }>;

// `ReactN.forwardRef(...)` and the like: a React call that only makes a component or context.
function maker(node: Expression | null): Call | null {
  if (node?.type !== 'CallExpression') return null;
  const { callee } = node;
  if (callee.type !== 'MemberExpression' || callee.computed || callee.object.type !== 'Identifier') return null;
  if (!/^React\d*$/.test(callee.object.name) || callee.property.type !== 'Identifier') return null;
  return MAKERS.has(callee.property.name) ? node : null;
}

// `NAME.displayName = "..."` as a statement of its own: the name it gives and to what.
function displayName(statement: Statement): { target: string; name: string } | null {
  if (statement.type !== 'ExpressionStatement' || statement.expression.type !== 'AssignmentExpression') return null;
  const { operator, left, right } = statement.expression;
  if (operator !== '=' || left.type !== 'MemberExpression' || left.computed || left.object.type !== 'Identifier') return null;
  if (left.property.type !== 'Identifier' || left.property.name !== 'displayName') return null;
  return right.type === 'Literal' && typeof right.value === 'string' ? { target: left.object.name, name: right.value } : null;
}

/**
 * react-router's module makes every component and context it offers at the top level, and names
 * each in a statement of its own; the bundler has to keep a call and a property write it cannot
 * see through, so every component the page never renders (forms, fetchers, scroll restoration,
 * navigation links) stays, with all it calls. Here each such React call is marked pure and its
 * name is given in the same expression, so the ones the page uses are named as before and the
 * rest go. A module of another shape is left as it is. The build only.
 */
export function pureRouterComponents(): Plugin {
  return {
    name: 'pure-router-components',
    apply: 'build',
    transform(code, id) {
      if (!ROUTER.test(id)) return null;
      const { body } = this.parse(code);
      const made = new Map<string, Call>();
      for (const statement of body) {
        if (statement.type !== 'VariableDeclaration' || statement.declarations.length !== 1) continue;
        const [declarator] = statement.declarations;
        const call = maker(declarator.init);
        if (declarator.id.type === 'Identifier' && call) made.set(declarator.id.name, call);
      }
      const named = body.flatMap((statement) => {
        const found = displayName(statement);
        return found && made.has(found.target) ? [{ statement, ...found }] : [];
      });
      if (!named.length) return null;

      const edits: SourceEdit[] = [];
      const naming = new Map(named.map(({ target, name }) => [target, name]));
      for (const [target, call] of made) {
        const name = naming.get(target);
        if (name === undefined) {
          edits.push({ at: call.start, text: '/* @__PURE__ */ ' });
        } else {
          edits.push({ at: call.start, text: '/* @__PURE__ */ Object.assign(/* @__PURE__ */ ' });
          edits.push({ at: call.end, text: `, { displayName: ${JSON.stringify(name)} })` });
        }
      }
      for (const { statement } of named) edits.push({ at: statement.start, to: statement.end, text: '' });
      return { code: applyEdits(code, edits), map: null };
    },
  };
}
