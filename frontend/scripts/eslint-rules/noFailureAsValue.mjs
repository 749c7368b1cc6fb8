// quorvel/no-failure-as-value: a failure handler that turns the failure into a value without
// telling anyone. The handlers are a `catch` clause, the rejection handler of `.catch(fn)` and the
// second function of `.then(ok, fn)`. The value is what the handler returns or resolves with (when
// that is used), what it assigns, what it passes to a setter or callback (`setItems([])`,
// `resolve('')`), or, for a try/catch whose catch neither returns nor leaves the loop, the default
// of a variable that the try block was to fill (`let names = []; try { names = … } catch {}`).
//
// A value counts as "nothing there" when it is empty ('', 0, false, null, undefined, [], {}, a new
// empty Map/Set/Array/Object), when it is built by a helper named for it (emptyIgnoreSets(),
// defaultSettings(), EMPTY_LIST), when it is an object or array holding such a field
// (`{ name, content: '' }`), or when a branch of `a ?? b` / `c ? a : b` is one. A value that
// carries the failure (it uses the caught error, or it is a result with an `ok`, `error`, `failed`
// or `…reason` field) is passed on, not hidden.
//
// A handler that throws, rejects, or tells the user (a toast, a notice, a status line, an error
// setter, a callback for failures, a list of failures to report, or a setter or callback handed
// the caught error) is left alone. Logging alone does not tell anyone. The rule looks at the
// handler's own steps: functions made inside it run later, if at all.

const COLLECTIONS = new Set(['Map', 'Set', 'WeakMap', 'WeakSet', 'Array', 'Object']);
const EMPTY_NAME = /^(EMPTY|DEFAULT|DEFAULTS|BLANK|NONE|NO)(_|$)|^(empty|blank|default|defaults|initial)([A-Z_]|$)/;
const EMPTY_BUILDER = /^(empty|blank|default|defaults|initial)([A-Z_]|$)|^(create|make|new)(Empty|Blank|Default|Initial)/;
const FAILURE_FIELD = /^(ok|failed|failure|unreadable|damaged)$|error|reason/i;
const LOGGER = /^(console|log|logger|frontendLog|nativeLog)$|^log[A-Z]/;
const TELLING_CALL =
  /^(toast|say|notify|alert|announce|report|fail|reject|warnUser)$|^(toast|notify|report|show|tell|announce)[A-Z]|^set\w*(Error|Failure|Notice|Status|Problem)$|^on\w*(Error|Failure|Failed)$/;
const TELLING_METHOD = /^(error|warning|notice|failure|fail|failed|info)$/;
const FAILURE_LIST = /fail|error|skipp|unread|damag|problem|refus/i;
const PASSING_ON = /^(resolve|done|callback|cb|next|set|set[A-Z]\w*|on[A-Z]\w*)$/;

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

    // What kind of "nothing there" a value is, or '' when it is not one.
    const emptyKind = (raw, errorNames) => {
      const node = unwrap(raw);
      if (!node || usesAny(node, errorNames)) return '';
      switch (node.type) {
        case 'Literal':
          if (node.value === '' || node.value === false || node.value === 0 || node.raw === 'null') return `${node.raw}`;
          return '';
        case 'TemplateLiteral':
          return node.expressions.length === 0 && node.quasis.every((q) => q.value.cooked === '') ? "''" : '';
        case 'Identifier':
          if (node.name === 'undefined') return 'undefined';
          return EMPTY_NAME.test(node.name) ? node.name : '';
        case 'UnaryExpression':
          return node.operator === 'void' ? 'undefined' : '';
        case 'ArrayExpression':
          if (node.elements.length === 0) return '[]';
          return node.elements.some((e) => e && e.type !== 'SpreadElement' && emptyKind(e, errorNames))
            ? 'an array holding an empty item'
            : '';
        case 'ObjectExpression': {
          if (node.properties.length === 0) return '{}';
          const carriesFailure = node.properties.some(
            (p) =>
              p.type === 'Property' && !p.computed && FAILURE_FIELD.test(p.key.type === 'Identifier' ? p.key.name : String(p.key.value)),
          );
          if (carriesFailure) return '';
          return node.properties.some((p) => p.type === 'Property' && emptyKind(p.value, errorNames))
            ? 'an object holding an empty field'
            : '';
        }
        case 'NewExpression':
          if (
            node.callee.type === 'Identifier' &&
            COLLECTIONS.has(node.callee.name) &&
            node.arguments.every((a) => emptyKind(a, errorNames))
          )
            return `new ${node.callee.name}()`;
          return '';
        case 'CallExpression': {
          const callee = unwrap(node.callee);
          if (callee.type === 'MemberExpression' && nameOf(callee.object) === 'Promise' && propertyOf(callee) === 'resolve')
            return node.arguments.length === 0 ? 'undefined' : emptyKind(node.arguments[0], errorNames);
          const name = callee.type === 'Identifier' ? callee.name : propertyOf(callee);
          return EMPTY_BUILDER.test(name) ? `${name}()` : '';
        }
        case 'ConditionalExpression':
          return emptyKind(node.consequent, errorNames) || emptyKind(node.alternate, errorNames);
        case 'LogicalExpression':
          return emptyKind(node.left, errorNames) || emptyKind(node.right, errorNames);
        case 'AwaitExpression':
          return emptyKind(node.argument, errorNames);
        default:
          return '';
      }
    };

    const tells = (call) => {
      const callee = unwrap(call.callee);
      const owner = nameOf(callee);
      if (LOGGER.test(owner)) return false;
      if (callee.type === 'Identifier' || (callee.type === 'MemberExpression' && propertyOf(callee) === ''))
        return TELLING_CALL.test(owner);
      const method = propertyOf(callee);
      if (owner === 'Promise' && method === 'reject') return true;
      if (TELLING_METHOD.test(method) || TELLING_CALL.test(method)) return true;
      return (method === 'push' || method === 'add' || method === 'set') && FAILURE_LIST.test(owner);
    };

    const passesOn = (call) => {
      const callee = unwrap(call.callee);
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

    // Looks through one handler: whether it tells, the values it gives for the failure (its
    // result, or what it assigns or passes on), whether it returns at all, what it assigns.
    const survey = (body, param) => {
      const errorNames = boundNames(param);
      const found = { tells: false, results: [], effects: [], returns: false, leaves: false, assigned: new Set() };
      const consider = (list, node) => {
        const what = emptyKind(node, errorNames);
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
            break;
          case 'ContinueStatement':
          case 'BreakStatement':
            found.leaves = true;
            break;
          case 'AssignmentExpression':
            if (node.left.type === 'Identifier') found.assigned.add(node.left.name);
            if (node.operator === '=' || node.operator === '??=' || node.operator === '||=') consider(found.effects, node.right);
            break;
          case 'CallExpression':
            if (tells(node)) found.tells = true;
            else if (passesOn(node)) {
              // Handing the caught error itself to a setter or callback passes the failure on.
              if (node.arguments.some((argument) => usesAny(argument, errorNames))) found.tells = true;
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
      const found = survey(fn.body, fn.params[0]);
      if (found.tells) return;
      const used = valueUsed(call);
      const value = first(used ? found.results : [], found.effects);
      if (value) report(value);
      else if (used && fn.body.type === 'BlockStatement' && !found.returns) report({ node: fn, what: 'undefined' });
    };

    // try { x = await read(); } catch { } with `let x = []` before: the default stands for the failure.
    const checkKeptDefault = (clause, found) => {
      if (found.returns || found.leaves) return;
      const tryStatement = clause.parent;
      const filled = new Set();
      eachOwnNode(tryStatement.block, (node) => {
        if (node.type === 'AssignmentExpression' && node.operator === '=' && node.left.type === 'Identifier') filled.add(node.left.name);
      });
      for (const name of filled) {
        if (found.assigned.has(name)) continue;
        for (let scope = sourceCode.getScope(tryStatement); scope; scope = scope.upper) {
          const variable = scope.set.get(name);
          if (!variable) continue;
          const declarator = variable.defs[0]?.node;
          if (declarator?.type === 'VariableDeclarator' && declarator.range[1] <= tryStatement.range[0]) {
            // A declaration without a value is a handle to fill (an unlisten, a timer), not a default.
            const what = declarator.init ? emptyKind(declarator.init, new Set()) : '';
            if (what) report({ node: declarator.init, what: `${what}, kept when the try block fails` });
          }
          break;
        }
      }
    };

    return {
      CatchClause(clause) {
        const found = survey(clause.body, clause.param);
        if (found.tells) return;
        const value = first(found.results, found.effects);
        if (value) report(value);
        else checkKeptDefault(clause, found);
      },
      CallExpression(call) {
        const method = propertyOf(call.callee);
        if (method === 'catch' && call.arguments[0]) checkFunctionHandler(call.arguments[0], call);
        if (method === 'then' && call.arguments[1]) checkFunctionHandler(call.arguments[1], call);
      },
    };
  },
};
