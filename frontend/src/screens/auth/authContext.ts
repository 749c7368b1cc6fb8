import { createContext, useContext } from 'react';
import type { LoginResult } from '../../services/native';
import type { Region, UiLanguage } from '../../services/edition';

export type AuthStatus = 'checking' | 'authenticated' | 'unauthenticated';

// What a window knows of the signed-in session: a mirror of the native session file, kept in
// step with the other windows through the shell's "quorvel-auth-changed" event.
export interface QuorVelAuthValue {
  authStatus: AuthStatus;
  isAuthenticated: boolean;
  token: string | null;
  userInfo: Record<string, unknown> | null;
  region: Region;
  uiLanguage: UiLanguage;
  distributionLanguage: string;
  username: string | null;
  rememberedUsername: string;
  rememberedPhone: string;
  login(account: string, password: string, options?: { rememberUsername?: boolean }): Promise<LoginResult>;
  loginWithPhone(phone: string, smsCode: string, options?: { rememberPhone?: boolean }): Promise<LoginResult>;
  logout(): Promise<void>;
  refreshSession(options?: { silent?: boolean }): Promise<void>;
  setRememberedUsername(name: string): void;
}

// Exported so that component tests can give a screen a session of their own.
export const QuorVelAuthContext = createContext<QuorVelAuthValue | null>(null);

export function useQuorvelAuth(): QuorVelAuthValue {
  const value = useContext(QuorVelAuthContext);
  if (!value) throw new Error('useQuorvelAuth must be used within QuorVelAuthProvider');
  return value;
}
