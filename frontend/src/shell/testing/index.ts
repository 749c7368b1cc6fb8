export { installFakeShell, type Answer, type FakeShell, type FakeShellOptions, type FakeWindow, type InvokeCall } from './fakeShell';
