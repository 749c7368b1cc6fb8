// What other screen families and the root use of the sign-in family.
export { QuorVelAuthContext, useQuorvelAuth, type AuthStatus, type QuorVelAuthValue } from './authContext';
export { QuorVelAuthProvider, AUTH_CHANGED_EVENT } from './QuorVelAuthProvider';
export { assertAccountRegion, DistributionMismatchError } from './model/region';
