// What other screen families and the root use of the sign-in family.
export { QuorVelAuthContext, useQuorvelAuth, type AuthStatus, type QuorVelAuthValue } from './authContext';
export { SignInPage } from './SignInPage';
