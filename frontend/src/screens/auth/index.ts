// What other screen families and the root use of the sign-in family.
export { QuorVelAuthContext, useQuorvelAuth, type AuthStatus, type QuorVelAuthValue } from './authContext';
export { QuorVelAuthProvider, AUTH_CHANGED_EVENT } from './QuorVelAuthProvider';
export { assertAccountRegion, DistributionMismatchError } from './model/region';
export { AccountMenu, accountDisplayName, type AccountMenuProps } from './AccountMenu';
export { HeaderRechargeButton, type HeaderRechargeButtonProps } from './HeaderRechargeButton';
export { HeaderUpdateButton, type HeaderUpdateButtonProps } from './HeaderUpdateButton';
export { AuthGate } from './AuthGate';
export { LegalDocumentViewer, type LegalDocType } from './LegalDocumentViewer';
export { SignInPage } from './SignInPage';
