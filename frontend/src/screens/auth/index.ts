// What other screen families and the root use of the sign-in family.
export { QuorVelAuthContext, useQuorvelAuth, type AuthStatus, type QuorVelAuthValue } from './authContext';
export { AccountMenu, accountDisplayName, type AccountMenuProps } from './AccountMenu';
export { HeaderRechargeButton, type HeaderRechargeButtonProps } from './HeaderRechargeButton';
export { HeaderUpdateButton, type HeaderUpdateButtonProps } from './HeaderUpdateButton';
