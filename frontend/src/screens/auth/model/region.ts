import type { Region } from '../../../services/edition';

// The account belongs to the other edition's region: it must be used with the other program.
export class DistributionMismatchError extends Error {
  constructor(expected: Region) {
    super(
      expected === 'EN'
        ? 'This account belongs to the China edition. Please install QuorVel Studio.'
        : '该账号属于海外版，请下载安装 QuorVel Global。',
    );
    this.name = 'DistributionMismatchError';
  }
}

const UNDETERMINED: Record<Region, string> = {
  CN: '无法确认账号所属区域，请联系支持。',
  EN: 'The account region could not be determined. Contact support.',
};

// An account is used only with the edition of its own region; a record without a readable
// region is refused as well.
export function assertAccountRegion(userInfo: unknown, expected: Region): void {
  const raw = userInfo !== null && typeof userInfo === 'object' ? (userInfo as Record<string, unknown>).region : undefined;
  const region = typeof raw === 'string' ? raw.trim().toUpperCase() : '';
  if (region !== 'CN' && region !== 'EN') throw new Error(UNDETERMINED[expected]);
  if (region !== expected) throw new DistributionMismatchError(expected);
}

// The name a session's user record goes by, or null.
export function sessionUsername(userInfo: Record<string, unknown> | null): string | null {
  for (const key of ['username', 'userName', 'nickname', 'nickName']) {
    const value = userInfo?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}
