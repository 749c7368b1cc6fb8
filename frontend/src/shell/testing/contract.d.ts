import type { ShellInternals } from '../internals';

export interface ContractResult {
  name: string;
  ok: boolean;
  got: string;
}

export function runShellContract(shell: ShellInternals): Promise<ContractResult[]>;
