// quorvel/no-failure-as-value: a failure handler that turns the failure into a value without
// telling anyone. The handlers are a `catch` clause, the rejection handler of `.catch(fn)` and the
// second function of `.then(ok, fn)`. The value is what the handler returns or resolves with (when
// that is used), what it assigns, or what it passes to a setter or callback (`setItems([])`, a
// promise executor's resolver whatever its name). A catch clause also gives a value by what it
// lets happen next:
// - `continue` skips the item and `break` leaves the rest undone, as does an empty (or only
//   logging) catch at the end of a loop; a bare `return;` stops with nothing said;
// - when it falls through: the default of a name the try block was to fill (`let names = []`, or
//   `let x;` with a later `x ?? []` / `if (!x) return []`), unless a later `if (!x) throw` stops on
//   it; and what is returned after a try block that returns (`try { return … } catch {} return []`);
// - in a loop of attempts (the try block returns or breaks out on success, or the loop runs while
//   the name it fills is unset) a failure moves on to the next attempt, and what is returned after
//   the loop is the value of a run of failures.
//
// A value counts as "nothing there" when it is empty ('', 0, false, null, undefined, [], {}, a new
// empty Map/Set/Array/Object), when it is built or named for it (emptyIgnoreSets(),
// DEFAULT_SETTINGS, NOTHING_SAVED, fallback), when it is an object or array holding such a field
// (`{ name, content: '' }`), when a branch of `a ?? b` / `c ? a : b` is one, or when it is a result
// marked as a success (`{ ok: true }`, `{ error: null }`). A name is judged by what it holds where
// this file says so: the initialiser of a `const`, or of a `let` never assigned again
// (`const NOTHING_SAVED = { prompt: '' }`); a parameter or an import by its name only. A member
// read whose object the file declares outside the handler (`context.index`, `this.items`) is a
// value some holder kept from before, which stands in for the one that could not be got; one the
// handler works out itself and a global's are not. A value that is the input the failed step was
// handed (`JSON.parse(text)` then `text`) is given back as it was, no fallback. A value that
// carries the failure (it uses the caught error, or it is a result that says it failed: `ok: false`,
// an `error`/`reason`/`failed` field holding something, a field holding 'error' or 'failed') is
// passed on, not hidden.
//
// A handler that throws, rejects, or tells the user (a toast, a notice, a status line, an error
// setter given the error, a callback for failures, a list of failures that is shown, or a setter
// or callback handed the caught error or a failed result) is left alone. These do not tell:
// logging (`console`, `frontendLog`, `debug`, `log…()`), clearing a line (`setError(null)`),
// `.info()` but on a toast or notice, and a list of failures that is only ever filled (a local
// list must be read somewhere besides its `push`/`add`/`set` steps; one on an object goes where the
// object goes). The rule looks at the handler's own steps: functions made inside it run later, if
// at all.

const COLLECTIONS = new Set(['Map', 'Set', 'WeakMap', 'WeakSet', 'Array', 'Object']);
const EMPTY_NAME =
  /^(EMPTY|DEFAULT|DEFAULTS|BLANK|NONE|NO|NOTHING|FALLBACK)(_|$)|_(EMPTY|NONE|BLANK|DEFAULTS?|FALLBACK)$|^(empty|blank|default|defaults|initial|nothing|fallback)([A-Z_]|$)/;
const EMPTY_BUILDER = /^(empty|blank|default|defaults|initial)([A-Z_]|$)|^(create|make|new)(Empty|Blank|Default|Initial)/;
// Fields that mark a result as failed when they hold a failure (`ok: false`, `error: e`,
// `reason: 'unreadable'`); the same fields holding success (`ok: true`, `error: null`) mark it as
// a success.
const SUCCESS_FIELD = /^ok$/;
const FAILURE_FIELD = /^(failed|failure|unreadable|damaged)$|error|reason/i;
const FAILURE_WORD = /^(error|errors|failed|failure|unreadable|damaged|missing-unreadable)$/;
const LOGGER = /^(console|log|logger|frontendLog|nativeLog|debug|trace)$|^log[A-Z]/;
const TELLING_CALL =
  /^(toast|say|tell|notify|alert|announce|report|fail|reject|warnUser)$|^(toast|notify|report|show|tell|announce)[A-Z]|^set\w*(Error|Failure|Notice|Status|Problem)$|^on\w*(Error|Failure|Failed)$/;
const TELLING_METHOD = /^(error|warning|notice|failure|fail|failed)$/;
// `.info()`, `.message()` and `.success()` tell only on a surface the user sees (a toast, a notice).
const SURFACE_METHOD = /^(info|message|success|show)$/;
const SURFACE = /^(toast|toaster|notice|notices|notifications?|status|banner|snackbar|messages)$|(Toast|Notice|Status|Banner)$/;
const FAILURE_LIST = /fail|error|skipp|unread|damag|problem|refus/i;
const LIST_METHOD = new Set(['push', 'unshift', 'add', 'set']);
const PASSING_ON = /^(resolve|done|callback|cb|next|set|set[A-Z]\w*|on[A-Z]\w*)$/;
const LOOPS = new Set(['ForStatement', 'ForInStatement', 'ForOfStatement', 'WhileStatement', 'DoWhileStatement']);

const unwrap = (node) => {
  while (
    node &&
    (node.type === 'TSAsExpression' ||
      node.type === 'TSSatisfiesExpression' ||
      node.type === 'TSNonNullExpression' ||
      node.type === 'TSTypeAssertion' ||
      node.type === 'ChainExpression')
  ) {
    node = node.expression;
  }
  return node;
};

const isFunction = (node) =>
  node.type === 'ArrowFunctionExpression' || node.type === 'FunctionExpression' || node.type === 'FunctionDeclaration';

// The name a call or a reference is known by: `toast` for toast(…) and toast.error(…)'s object,
// `report` for reportRef.current(…).
const nameOf = (node) => {
  node = unwrap(node);
  if (!node) return '';
  if (node.type === 'Identifier') return node.name.replace(/Ref$/, '');
  if (node.type === 'ThisExpression') return 'this';
  if (node.type === 'MemberExpression') {
    if (!node.computed && node.property.type === 'Identifier' && node.property.name === 'current') return nameOf(node.object);
    return nameOf(node.object);
  }
  if (node.type === 'CallExpression') return nameOf(node.callee);
  return '';
};

const propertyOf = (callee) => {
  callee = unwrap(callee);
  if (callee?.type !== 'MemberExpression' || callee.computed || callee.property.type !== 'Identifier') return '';
  return callee.property.name === 'current' ? '' : callee.property.name;
};

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A failure handler turns the failure into a value without telling the user' },
    schema: [],
    messages: {
      value:
        'A failure turned into a value ({{what}}) without a word to the user. A failed read is not "nothing there": ' +
        'where the value feeds a write, a deletion, a paid task or a "this is the whole set" decision, use the readers ' +
        'that tell missing from unreadable (readProjectJsonFile, updateProjectJsonFile, readProjectTextIfThere, ' +
        'readProjectTextIfReadable, isProjectFileNotThere) and stop or skip naming the file, or tell the user. ' +
        'A fallback that only decides what is shown lives behind a name that says so (…ForDisplay) and keeps ' +
        'its reason on the disable comment.',
    },
  },
  create(context) {
    const { sourceCode } = context;
    const keys = sourceCode.visitorKeys;

    // The nodes of a handler that run as part of it: nested functions run later, if at all.
    const eachOwnNode = (root, visit) => {
      const walk = (node) => {
        if (!node || typeof node.type !== 'string') return;
        visit(node);
        if (node !== root && isFunction(node)) return;
        for (const key of keys[node.type] ?? []) {
          const child = node[key];
          if (Array.isArray(child)) child.forEach((c) => c && !isFunction(c) && walk(c));
          else if (child && !isFunction(child)) walk(child);
        }
      };
      walk(root);
    };

    const usesAny = (node, names) => {
      if (names.size === 0 || !node) return false;
      let found = false;
      const walk = (n) => {
        if (found || !n || typeof n.type !== 'string') return;
        if (n.type === 'Identifier' && names.has(n.name)) {
          found = true;
          return;
        }
        for (const key of keys[n.type] ?? []) {
          const child = n[key];
          if (Array.isArray(child)) child.forEach(walk);
          else walk(child);
        }
      };
      walk(node);
      return found;
    };

    const findVariable = (identifier) => {
      for (let scope = sourceCode.getScope(identifier); scope; scope = scope.upper) {
        const variable = scope.set.get(identifier.name);
        if (variable) return variable;
      }
      return null;
    };

    // What a name holds wherever it is read, when this file says: the initialiser of a `const`, or
    // of a `let` that is never assigned again. null for a parameter, an import, a name that changes.
    const heldInit = (identifier) => {
      const variable = findVariable(identifier);
      const def = variable?.defs.length === 1 ? variable.defs[0] : null;
      if (def?.type !== 'Variable' || !def.node.init || def.node.id.type !== 'Identifier') return null;
      const unchanged = def.parent.kind === 'const' || variable.references.every((r) => !r.isWrite() || r.init);
      return unchanged ? def.node.init : null;
    };

    // A promise executor's own parameters, whatever their names: the first resolves, the second rejects.
    const executorRole = (identifier) => {
      const def = findVariable(identifier)?.defs[0];
      if (def?.type !== 'Parameter') return '';
      const fn = def.node;
      if (fn.parent?.type !== 'NewExpression' || fn.parent.arguments[0] !== fn || nameOf(fn.parent.callee) !== 'Promise') return '';
      if (fn.params[0] && boundNames(fn.params[0]).has(identifier.name)) return 'resolve';
      if (fn.params[1] && boundNames(fn.params[1]).has(identifier.name)) return 'reject';
      return '';
    };

    // A member read (`context.index`, `this.items`) whose object this file declares outside the
    // handler: a value some holder kept from before, which the handler hands out for the one it
    // could not get. One the handler works out itself (`const span = …; return span.value`) and a
    // global's (`Number.NaN`) are not.
    const keptFromBefore = (member, handler) => {
      let root = unwrap(member);
      while (root?.type === 'MemberExpression') root = unwrap(root.object);
      if (root?.type === 'ThisExpression') return true;
      if (root?.type !== 'Identifier') return false;
      const def = findVariable(root)?.defs[0];
      if (!def) return false;
      const at = def.name.range[0];
      return !handler || at < handler.range[0] || at > handler.range[1];
    };

    // Whether an object literal is a result that says it failed (`{ ok: false }`, `{ error }`,
    // `{ reason: 'unreadable' }`, `{ status: 'error' }`), says it succeeded (`{ ok: true }`,
    // `{ error: null }`), or neither.
    const resultMark = (node, ctx) => {
      let success = false;
      for (const p of node.properties) {
        if (p.type !== 'Property' || p.computed) continue;
        const key = p.key.type === 'Identifier' ? p.key.name : String(p.key.value);
        const value = unwrap(p.value);
        if (usesAny(value, ctx.errorNames)) return 'failure';
        if (value?.type === 'Literal' && typeof value.value === 'string' && FAILURE_WORD.test(value.value)) return 'failure';
        if (SUCCESS_FIELD.test(key)) {
          if (value?.type === 'Literal' && value.value === false) return 'failure';
          if (value?.type === 'Literal' && value.value === true) success = true;
        } else if (FAILURE_FIELD.test(key)) {
          if (emptyKind(value, ctx)) success = true;
          else return 'failure';
        }
      }
      return success ? 'success' : '';
    };

    // Whether a value is what the failed step was handed (`JSON.parse(text)` then `text`,
    // `decodeURIComponent(match[1])` then `match[1]`): the input given back as it was, no fallback.
    const inputOfAttempt = (node, ctx) => {
      if (!ctx.attempted) return false;
      const text = sourceCode.getText(node);
      let found = false;
      eachOwnNode(ctx.attempted, (step) => {
        if (!found && (step.type === 'CallExpression' || step.type === 'NewExpression'))
          found = step.arguments.some((argument) => sourceCode.getText(unwrap(argument)) === text);
      });
      return found;
    };

    // What kind of "nothing there" a value is, or '' when it is not one.
    const emptyKind = (raw, ctx) => {
      const node = unwrap(raw);
      if (!node || usesAny(node, ctx.errorNames)) return '';
      switch (node.type) {
        case 'Literal':
          if (node.value === '' || node.value === false || node.value === 0 || node.raw === 'null') return `${node.raw}`;
          return '';
        case 'TemplateLiteral':
          return node.expressions.length === 0 && node.quasis.every((q) => q.value.cooked === '') ? "''" : '';
        case 'Identifier': {
          if (node.name === 'undefined') return 'undefined';
          if (inputOfAttempt(node, ctx)) return '';
          const init = ctx.seen.has(node.name) ? null : heldInit(node);
          const held = init ? emptyKind(init, { ...ctx, seen: new Set([...ctx.seen, node.name]) }) : '';
          if (held) return `${node.name}, which holds ${held}`;
          return EMPTY_NAME.test(node.name) ? node.name : '';
        }
        case 'MemberExpression':
          return keptFromBefore(node, ctx.handler) && !inputOfAttempt(node, ctx)
            ? `${sourceCode.getText(node)}, a value kept from before`
            : '';
        case 'UnaryExpression':
          return node.operator === 'void' ? 'undefined' : '';
        case 'ArrayExpression':
          if (node.elements.length === 0) return '[]';
          return node.elements.some((e) => e && e.type !== 'SpreadElement' && emptyKind(e, ctx)) ? 'an array holding an empty item' : '';
        case 'ObjectExpression': {
          if (node.properties.length === 0) return '{}';
          const mark = resultMark(node, ctx);
          if (mark === 'failure') return '';
          if (mark === 'success') return 'a result marked as a success';
          return node.properties.some((p) => p.type === 'Property' && emptyKind(p.value, ctx)) ? 'an object holding an empty field' : '';
        }
        case 'NewExpression':
          if (node.callee.type === 'Identifier' && COLLECTIONS.has(node.callee.name) && node.arguments.every((a) => emptyKind(a, ctx)))
            return `new ${node.callee.name}()`;
          return '';
        case 'CallExpression': {
          const callee = unwrap(node.callee);
          if (callee.type === 'MemberExpression' && nameOf(callee.object) === 'Promise' && propertyOf(callee) === 'resolve')
            return node.arguments.length === 0 ? 'undefined' : emptyKind(node.arguments[0], ctx);
          const name = callee.type === 'Identifier' ? callee.name : propertyOf(callee);
          return EMPTY_BUILDER.test(name) ? `${name}()` : '';
        }
        case 'ConditionalExpression':
          return emptyKind(node.consequent, ctx) || emptyKind(node.alternate, ctx);
        case 'LogicalExpression':
          return emptyKind(node.left, ctx) || emptyKind(node.right, ctx);
        case 'AwaitExpression':
          return emptyKind(node.argument, ctx);
        default:
          return '';
      }
    };

    // The name of the list or surface a method is called on: `failures` for failures.push(…) and
    // result.failures.push(…), `toast` for toast.info(…).
    const holderName = (node) => {
      node = unwrap(node);
      if (node?.type === 'Identifier') return node.name.replace(/Ref$/, '');
      if (node?.type === 'MemberExpression' && !node.computed && node.property.type === 'Identifier')
        return node.property.name === 'current' ? holderName(node.object) : node.property.name;
      return '';
    };

    const isListStep = (identifier) => {
      const member = identifier.parent;
      return (
        member?.type === 'MemberExpression' &&
        member.object === identifier &&
        LIST_METHOD.has(propertyOf(member)) &&
        member.parent?.type === 'CallExpression' &&
        member.parent.callee === member
      );
    };

    // A list of failures tells only when it is shown: a local list must be read somewhere besides
    // the steps that fill it (returned, passed on, counted, joined); a list on an object goes where
    // the object goes.
    const failureListShown = (list) => {
      if (!FAILURE_LIST.test(holderName(list))) return false;
      const node = unwrap(list);
      if (node.type !== 'Identifier') return true;
      const variable = findVariable(node);
      if (!variable) return true;
      return variable.references.some((r) => r.isRead() && !isListStep(r.identifier));
    };

    const tells = (call, ctx) => {
      const callee = unwrap(call.callee);
      const owner = nameOf(callee);
      if (LOGGER.test(owner)) return false;
      const firstArgument = call.arguments[0];
      // setError(null), setStatus(''), onError(undefined): clearing the line says nothing failed.
      const clears = firstArgument ? emptyKind(firstArgument, ctx) !== '' : false;
      const telling = (name) => (name.startsWith('set') ? !!firstArgument && !clears : !clears);
      if (callee.type === 'Identifier' && executorRole(callee)) return executorRole(callee) === 'reject';
      if (callee.type === 'Identifier' || (callee.type === 'MemberExpression' && propertyOf(callee) === ''))
        return TELLING_CALL.test(owner) && telling(owner);
      const method = propertyOf(callee);
      if (owner === 'Promise' && method === 'reject') return true;
      if (TELLING_METHOD.test(method)) return !clears;
      if (TELLING_CALL.test(method)) return telling(method);
      if (SURFACE_METHOD.test(method)) return SURFACE.test(holderName(callee.object));
      if (LIST_METHOD.has(method)) return failureListShown(callee.object);
      return false;
    };

    const passesOn = (call) => {
      const callee = unwrap(call.callee);
      if (callee.type === 'Identifier' && executorRole(callee) === 'resolve') return true;
      const name = callee.type === 'Identifier' ? callee.name : propertyOf(callee);
      return PASSING_ON.test(name);
    };

    const boundNames = (param) => {
      const names = new Set();
      const walk = (n) => {
        if (!n) return;
        if (n.type === 'Identifier') names.add(n.name);
        else if (n.type === 'ObjectPattern') n.properties.forEach((p) => walk(p.type === 'RestElement' ? p.argument : p.value));
        else if (n.type === 'ArrayPattern') n.elements.forEach(walk);
        else if (n.type === 'AssignmentPattern') walk(n.left);
        else if (n.type === 'RestElement') walk(n.argument);
      };
      walk(param);
      return names;
    };

    // Whether a `continue` or `break` leaves the handler's loop (one inside a loop or switch of the
    // handler's own does not).
    const leavesHandler = (statement, handler) => {
      for (let node = statement.parent; node && node !== handler; node = node.parent) {
        if (LOOPS.has(node.type)) return false;
        if (statement.type === 'BreakStatement' && node.type === 'SwitchStatement') return false;
      }
      return true;
    };

    // Looks through one handler: whether it tells, the values it gives for the failure (its
    // result, or what it assigns or passes on), whether it skips or returns bare, what it assigns.
    const survey = (body, param, handler, attempted) => {
      const ctx = { errorNames: boundNames(param), handler, attempted, seen: new Set() };
      const found = {
        ctx,
        tells: false,
        results: [],
        effects: [],
        skips: [],
        bare: [],
        returns: false,
        leaves: false,
        assigned: new Set(),
      };
      const consider = (list, node) => {
        const what = emptyKind(node, ctx);
        if (what) list.push({ node, what });
      };
      if (body.type !== 'BlockStatement') consider(found.results, body);
      eachOwnNode(body, (node) => {
        switch (node.type) {
          case 'ThrowStatement':
            found.tells = true;
            break;
          case 'ReturnStatement':
            found.returns = true;
            if (node.argument) consider(found.results, node.argument);
            else found.bare.push({ node, what: 'a bare return' });
            break;
          case 'ContinueStatement':
          case 'BreakStatement':
            if (!leavesHandler(node, handler)) break;
            found.leaves = true;
            found.skips.push({
              node,
              what: node.type === 'ContinueStatement' ? 'continue, which skips the item' : 'break, which leaves the rest undone',
            });
            break;
          case 'AssignmentExpression':
            if (node.left.type === 'Identifier') found.assigned.add(node.left.name);
            if (node.operator === '=' || node.operator === '??=' || node.operator === '||=') consider(found.effects, node.right);
            break;
          case 'CallExpression':
            if (tells(node, ctx)) found.tells = true;
            else if (passesOn(node)) {
              // Handing the caught error, or a result that says it failed, to a setter or callback passes the failure on.
              const carries = (argument) =>
                usesAny(argument, ctx.errorNames) ||
                (unwrap(argument)?.type === 'ObjectExpression' && resultMark(unwrap(argument), ctx) === 'failure');
              if (node.arguments.some(carries)) found.tells = true;
              else node.arguments.forEach((argument) => consider(found.effects, argument));
            }
            break;
          default:
        }
      });
      return found;
    };

    const first = (...lists) =>
      lists
        .flat()
        .sort((a, b) => a.node.range[0] - b.node.range[0])
        .at(0);

    const report = ({ node, what }) => context.report({ node, messageId: 'value', data: { what } });

    // Whether the value a `.catch(…)` call settles with is used: awaited into a name, returned,
    // passed on or handed to a next step. `.finally(…)` passes it through.
    const valueUsed = (call) => {
      let node = call;
      for (;;) {
        const parent = node.parent;
        if (!parent) return false;
        if (['AwaitExpression', 'ChainExpression', 'TSAsExpression', 'TSNonNullExpression'].includes(parent.type)) {
          node = parent;
          continue;
        }
        if (
          parent.type === 'MemberExpression' &&
          parent.object === node &&
          propertyOf(parent) === 'finally' &&
          parent.parent.type === 'CallExpression'
        ) {
          node = parent.parent;
          continue;
        }
        if (parent.type === 'ExpressionStatement') return false;
        if (parent.type === 'UnaryExpression' && parent.operator === 'void') return false;
        return true;
      }
    };

    const checkFunctionHandler = (fn, call) => {
      if (!isFunction(fn)) return;
      const found = survey(fn.body, fn.params[0], fn, unwrap(call.callee).object);
      if (found.tells) return;
      const used = valueUsed(call);
      const bare = found.bare.map(({ node }) => ({ node, what: 'undefined' }));
      const value = first(used ? [...found.results, ...bare] : [], found.effects);
      if (value) report(value);
      else if (used && fn.body.type === 'BlockStatement' && !found.returns) report({ node: fn, what: 'undefined' });
    };

    // The test a later step makes on a name: `x`, `!x`, `x == null`, `x === undefined`.
    const testOn = (node) => {
      const parent = node.parent;
      if (parent?.type === 'UnaryExpression' && parent.operator === '!') return parent;
      if (parent?.type === 'BinaryExpression' && ['==', '===', '!=', '!=='].includes(parent.operator)) return parent;
      return node;
    };

    const returnedBy = (statement) => {
      const step = statement?.type === 'BlockStatement' ? statement.body[0] : statement;
      return step?.type === 'ReturnStatement' ? step.argument : null;
    };

    // A later `if (!x) throw …`: the default never goes on as a value.
    const stopsOnDefault = (variable, after) =>
      variable.references.some((reference) => {
        if (!reference.isRead() || reference.identifier.range[0] < after) return false;
        const test = testOn(reference.identifier);
        const step = test.parent?.type === 'IfStatement' && test.parent.test === test ? test.parent.consequent : null;
        return (step?.type === 'BlockStatement' ? step.body[0] : step)?.type === 'ThrowStatement';
      });

    // `let x; try { x = … } catch {} … x ?? []`: the fallback a later step gives for the name the
    // try block was to fill stands for the failure.
    const laterFallback = (variable, after, ctx) => {
      for (const reference of variable.references) {
        if (!reference.isRead() || reference.identifier.range[0] < after) continue;
        let node = reference.identifier;
        for (;;) {
          const parent = node.parent;
          const wraps =
            ['TSAsExpression', 'TSNonNullExpression', 'ChainExpression', 'TSSatisfiesExpression'].includes(parent.type) ||
            (parent.type === 'MemberExpression' && parent.object === node) ||
            (parent.type === 'CallExpression' && parent.callee === node);
          if (!wraps) break;
          node = parent;
        }
        const parent = node.parent;
        const candidates = [];
        if (parent.type === 'LogicalExpression' && parent.left === node && (parent.operator === '??' || parent.operator === '||'))
          candidates.push(parent.right);
        const test = testOn(node);
        if (test.parent?.type === 'ConditionalExpression' && test.parent.test === test)
          candidates.push(test.parent.consequent, test.parent.alternate);
        if (test.parent?.type === 'IfStatement' && test.parent.test === test)
          candidates.push(returnedBy(test.parent.consequent), returnedBy(test.parent.alternate));
        for (const candidate of candidates) {
          const what = candidate ? emptyKind(candidate, ctx) : '';
          if (what) return { node: candidate, what: `${what}, given when the try block fails` };
        }
      }
      return null;
    };

    // try { x = await read(); } catch { } with `let x = []` before, or with `let x;` and a later
    // `x ?? []`: the default stands for the failure.
    const checkKeptDefault = (clause, found) => {
      const tryStatement = clause.parent;
      const filled = new Set();
      eachOwnNode(tryStatement.block, (node) => {
        if (node.type === 'AssignmentExpression' && node.operator === '=' && node.left.type === 'Identifier') filled.add(node.left.name);
      });
      let reported = false;
      for (const name of filled) {
        if (found.assigned.has(name)) continue;
        for (let scope = sourceCode.getScope(tryStatement); scope; scope = scope.upper) {
          const variable = scope.set.get(name);
          if (!variable) continue;
          const declarator = variable.defs[0]?.node;
          if (declarator?.type === 'VariableDeclarator' && declarator.range[1] <= tryStatement.range[0]) {
            // A declaration without a value is a handle to fill (an unlisten, a timer), not a
            // default, unless a later step gives a fallback for it.
            const what = declarator.init ? emptyKind(declarator.init, { ...found.ctx, handler: null }) : '';
            const value = stopsOnDefault(variable, tryStatement.range[1])
              ? null
              : what && what !== 'undefined'
                ? { node: declarator.init, what: `${what}, kept when the try block fails` }
                : laterFallback(variable, tryStatement.range[1], found.ctx);
            if (value) {
              report(value);
              reported = true;
            }
          }
          break;
        }
      }
      return reported;
    };

    // The steps after `statement` in its block (functions declared there aside): what they return
    // is the failure's value when only a failure reaches them.
    const fallbackAfter = (statement, ctx, when) => {
      const steps = statement.parent.body ?? statement.parent.consequent;
      if (!Array.isArray(steps)) return null;
      const results = [];
      for (const step of steps.slice(steps.indexOf(statement) + 1)) {
        if (isFunction(step)) continue;
        eachOwnNode(step, (node) => {
          const what = node.type === 'ReturnStatement' && node.argument ? emptyKind(node.argument, ctx) : '';
          if (what) results.push({ node: node.argument, what: `${what}, ${when}` });
        });
      }
      return results[0] ?? null;
    };

    const ownReturns = (block) => {
      let returns = false;
      eachOwnNode(block, (node) => {
        if (node.type === 'ReturnStatement') returns = true;
      });
      return returns;
    };

    // The loop a try statement runs in, within its function.
    const loopOf = (statement) => {
      for (let node = statement.parent; node && !isFunction(node); node = node.parent) if (LOOPS.has(node.type)) return node;
      return null;
    };

    // A loop of attempts: the try block leaves it on success (a return, or a break out of it), or
    // the loop runs on while the name the try block fills is still unset. A failure there moves to
    // the next attempt, and what follows the loop is what a run of failures gives.
    const attemptLoop = (tryStatement, loop) => {
      let leaves = ownReturns(tryStatement.block);
      const filled = new Set();
      eachOwnNode(tryStatement.block, (node) => {
        if (node.type === 'BreakStatement' && !node.label && leavesHandler(node, tryStatement.block)) leaves = true;
        if (node.type === 'AssignmentExpression' && node.left.type === 'Identifier') filled.add(node.left.name);
      });
      return leaves || (!!loop.test && usesAny(loop.test, filled));
    };

    // A catch that does nothing, or nothing but log.
    const doesNothing = (clause) =>
      clause.body.body.every((step) => {
        let expression = step.type === 'ExpressionStatement' ? unwrap(step.expression) : null;
        if (expression?.type === 'UnaryExpression' && expression.operator === 'void') expression = unwrap(expression.argument);
        if (expression?.type === 'AwaitExpression') expression = unwrap(expression.argument);
        return expression?.type === 'CallExpression' && LOGGER.test(nameOf(expression.callee));
      });

    // A try/catch whose catch does not stop the step it is in: a default kept for the name the
    // try block was to fill, a fallback returned after the try (or after a loop of attempts), or
    // an empty catch at the end of a loop, which skips the item as `continue` does.
    const checkFallThrough = (clause, found, attempts) => {
      const tryStatement = clause.parent;
      if (checkKeptDefault(clause, found)) return;
      if (attempts) {
        const value = fallbackAfter(attempts, found.ctx, 'returned after the loop when no attempt succeeds');
        if (value) report(value);
        return;
      }
      if (found.leaves) return;
      const value = ownReturns(tryStatement.block) ? fallbackAfter(tryStatement, found.ctx, 'returned after the try when it fails') : null;
      if (value) return report(value);
      const parent = tryStatement.parent;
      const ends =
        (LOOPS.has(parent.type) && parent.body === tryStatement) ||
        (parent.type === 'BlockStatement' &&
          LOOPS.has(parent.parent?.type) &&
          parent.parent.body === parent &&
          parent.body.at(-1) === tryStatement);
      if (ends && !tryStatement.finalizer && doesNothing(clause))
        report({ node: clause, what: 'an empty catch at the end of a loop, which skips the item' });
    };

    return {
      CatchClause(clause) {
        const found = survey(clause.body, clause.param, clause, clause.parent.block);
        if (found.tells) return;
        const loop = loopOf(clause.parent);
        const attempts = loop && attemptLoop(clause.parent, loop) ? loop : null;
        // In a loop of attempts, `continue` or `break` moves on to the next attempt or gives up:
        // what follows the loop is judged instead.
        const value = first(found.results, found.effects, attempts ? [] : found.skips, found.bare);
        if (value) report(value);
        else if (!found.returns) checkFallThrough(clause, found, attempts);
      },
      CallExpression(call) {
        const method = propertyOf(call.callee);
        if (method === 'catch' && call.arguments[0]) checkFunctionHandler(call.arguments[0], call);
        if (method === 'then' && call.arguments[1]) checkFunctionHandler(call.arguments[1], call);
      },
    };
  },
};
