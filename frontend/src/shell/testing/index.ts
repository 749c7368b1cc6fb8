export {
  installFakeShell,
  type Answer,
  type AnswerFn,
  type FakeShell,
  type FakeShellOptions,
  type FakeWindow,
  type InvokeCall,
} from './fakeShell';
export { runShellContract, type ContractResult } from './contract.js';
