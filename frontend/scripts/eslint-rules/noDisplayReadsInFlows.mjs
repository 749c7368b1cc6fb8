// quorvel/no-display-reads-in-flows: a module that runs flows (eslint.config.js says which files
// those are) neither uses a display read nor the page's loaded data. A run reads what it decides
// from when it runs, with the readers that fail; what the page loaded, and what a display read
// shows as empty when it could not read it, only decide what is shown.
//
// - A display read is any name ending in `ForDisplay` (`readForDisplay`, `readIgnoreListForDisplay`,
//   `context.listForDisplay`). It may be used only inside a function that is itself named
//   `…ForDisplay`: a display reader defined beside the reader it wraps, for the page loaders to call.
// - The page's loaded data is the page's state handed to flows (`env.data()`, `current.data()`: a
//   `data()` call without arguments) and the types and caches that hold it (a name ending in
//   `PageData`, `CachedAssetsPage`, `cachedStoryboardPage`).
//
// Declaring such a name (a function, a type, an interface member) is no use of it.

const DISPLAY = /ForDisplay$/;
const PAGE_DATA = /PageData$|^[Cc]ached\w*Page$/;

const isFunction = (node) =>
  node.type === 'ArrowFunctionExpression' || node.type === 'FunctionExpression' || node.type === 'FunctionDeclaration';

const keyName = (key) => (key?.type === 'Identifier' ? key.name : typeof key?.value === 'string' ? key.value : '');

// The name a function is known by: its own, or the binding, property or method that holds it.
const functionName = (fn) => {
  if (fn.id) return fn.id.name;
  const parent = fn.parent;
  if (parent?.type === 'VariableDeclarator' && parent.init === fn) return keyName(parent.id);
  if ((parent?.type === 'Property' || parent?.type === 'MethodDefinition' || parent?.type === 'PropertyDefinition') && parent.value === fn)
    return parent.computed ? '' : keyName(parent.key);
  if (parent?.type === 'AssignmentExpression' && parent.right === fn) {
    const left = parent.left;
    if (left.type === 'Identifier') return left.name;
    if (left.type === 'MemberExpression' && !left.computed) return keyName(left.property);
  }
  return '';
};

// Where a name is declared or imported rather than used.
const isDeclaration = (identifier) => {
  const parent = identifier.parent;
  switch (parent?.type) {
    case 'FunctionDeclaration':
    case 'FunctionExpression':
    case 'ClassDeclaration':
    case 'TSTypeAliasDeclaration':
    case 'TSInterfaceDeclaration':
      return parent.id === identifier;
    case 'VariableDeclarator':
      return parent.id === identifier;
    case 'ImportSpecifier':
    case 'ImportDefaultSpecifier':
    case 'ImportNamespaceSpecifier':
    case 'ExportSpecifier':
      return true;
    case 'Property':
      return parent.key === identifier && !parent.shorthand && parent.parent?.type === 'ObjectExpression';
    case 'MethodDefinition':
    case 'PropertyDefinition':
    case 'TSPropertySignature':
    case 'TSMethodSignature':
      return parent.key === identifier;
    default:
      return false;
  }
};

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A module that runs flows uses a display read or the page’s loaded data' },
    schema: [],
    messages: {
      display:
        '`{{name}}` is a display read: what it could not read shows as empty. A flow reads what it decides from ' +
        'when it runs, with the readers that fail (readProjectJsonFile, readProjectTextIfThere, the store’s own calls); ' +
        'a display reader defined here is named …ForDisplay and is called by the page loaders.',
      pageData:
        '`{{what}}` is the page’s loaded data. A run reads what it writes, deletes or pays for from when it runs, ' +
        'never from what the page loaded; take only what the user chose (an id, a name) from the page.',
    },
  },
  create(context) {
    const insideDisplayReader = (node) => {
      for (let n = node.parent; n; n = n.parent) if (isFunction(n) && DISPLAY.test(functionName(n))) return true;
      return false;
    };

    return {
      Identifier(identifier) {
        const { name } = identifier;
        if (isDeclaration(identifier)) return;
        if (DISPLAY.test(name)) {
          if (!insideDisplayReader(identifier)) context.report({ node: identifier, messageId: 'display', data: { name } });
        } else if (PAGE_DATA.test(name)) {
          context.report({ node: identifier, messageId: 'pageData', data: { what: name } });
        }
      },
      CallExpression(call) {
        const callee = call.callee.type === 'ChainExpression' ? call.callee.expression : call.callee;
        if (call.arguments.length > 0 || callee.type !== 'MemberExpression' || callee.computed) return;
        if (keyName(callee.property) !== 'data') return;
        context.report({ node: call, messageId: 'pageData', data: { what: context.sourceCode.getText(call) } });
      },
    };
  },
};
