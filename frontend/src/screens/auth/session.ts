// What every window's root uses of the sign-in family: the session and the gate. The root takes
// them from here, not from index.ts: importing that runs every module it names (the account menu,
// the sign-in page and what they import), which would then run with every window's entry.
export { QuorVelAuthProvider } from './QuorVelAuthProvider';
export { AuthGate } from './AuthGate';
export { useQuorvelAuth } from './authContext';
