import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { renderWithSession } from './authTestHarness';
import { SignInPage } from './SignInPage';

// The overseas edition: the build is the China edition, so its profile is swapped in here.
vi.mock('../../services/edition', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../services/edition')>();
  return {
    ...actual,
    distributionProfile: Object.freeze({
      ...actual.distributionProfile,
      productName: 'QuorVel Global',
      region: 'EN',
      uiLanguage: 'en-US',
      registerUrl: 'https://global.quorvel.example',
    }),
  };
});

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', null).answer('quorvel_auth_register_email', null);
});

describe('sign-in page, overseas edition', () => {
  it('signs in by password only, with consent already given', async () => {
    const user = userEvent.setup();
    const { session } = renderWithSession(<SignInPage />, { language: 'en-US' });
    expect(screen.getByRole('region', { name: 'QuorVel Global' })).toBeInTheDocument();
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByLabelText('Phone number')).toBeNull();
    expect(screen.getByRole('checkbox', { name: 'I have read and agree to the User Agreement and Privacy Policy' })).toBeChecked();
    expect(screen.getByLabelText('Email or username')).toHaveAttribute('placeholder', 'Enter your email or username');

    await user.type(screen.getByLabelText('Email or username'), 'ann@example.com');
    await user.type(screen.getByLabelText('Password'), 'secret1');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(session.login).toHaveBeenCalledWith('ann@example.com', 'secret1', { rememberUsername: false });
    expect(await screen.findByText('Signed in successfully')).toBeInTheDocument();
  });

  it('registers by e-mail with the edition’s registration site and shows the activation screen', async () => {
    const user = userEvent.setup();
    const { session } = renderWithSession(<SignInPage />, { language: 'en-US' });
    await user.click(screen.getByRole('button', { name: 'Sign Up' }));
    const dialog = screen.getByRole('dialog', { name: 'Create your QuorVel account' });
    expect(within(dialog).getByText('Register with your email and activate your account from your inbox.')).toBeInTheDocument();
    expect(within(dialog).queryByLabelText('Phone number')).toBeNull();

    await user.type(within(dialog).getByLabelText('Email'), 'ann@');
    await user.type(within(dialog).getByLabelText('Password'), 'secret1');
    await user.type(within(dialog).getByLabelText('Confirm password'), 'secret1');
    const create = within(dialog).getByRole('button', { name: 'Create account' });
    expect(create).toBeDisabled();
    await user.click(within(dialog).getByRole('checkbox', { name: 'I have read and agree to the User Agreement and Privacy Policy' }));
    await user.click(create);
    expect(await within(dialog).findByText('Form validation failed: Email — Enter a valid email address')).toBeInTheDocument();

    await user.type(within(dialog).getByLabelText('Email'), 'example.com ');
    expect(within(dialog).queryByText(/Form validation failed/)).toBeNull();
    await user.click(create);
    expect(await within(dialog).findByRole('heading', { name: 'Check your email' })).toBeInTheDocument();
    expect(
      within(dialog).getByText('We sent an activation link to ann@example.com. Activate your account, then return to sign in.'),
    ).toBeInTheDocument();
    expect(shell.callsOf('quorvel_auth_register_email')).toEqual([
      { payload: { email: 'ann@example.com', password: 'secret1', appUrl: 'https://global.quorvel.example' } },
    ]);
    expect(session.login).not.toHaveBeenCalled();

    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByText('Check your email')).toBeNull());
    // A new opening starts from an empty form.
    await user.click(screen.getByRole('button', { name: 'Sign Up' }));
    expect(within(screen.getByRole('dialog', { name: 'Create your QuorVel account' })).getByLabelText('Email')).toHaveValue('');
  });

  it('shows a failed e-mail registration in the banner and a toast', async () => {
    const user = userEvent.setup();
    shell.answer('quorvel_auth_register_email', () => Promise.reject('Email already registered'));
    renderWithSession(<SignInPage />, { language: 'en-US' });
    await user.click(screen.getByRole('button', { name: 'Sign Up' }));
    const dialog = screen.getByRole('dialog', { name: 'Create your QuorVel account' });
    await user.type(within(dialog).getByLabelText('Email'), 'ann@example.com');
    await user.type(within(dialog).getByLabelText('Password'), 'secret1');
    await user.type(within(dialog).getByLabelText('Confirm password'), 'secret1');
    await user.click(within(dialog).getByRole('checkbox', { name: 'I have read and agree to the User Agreement and Privacy Policy' }));
    await user.click(within(dialog).getByRole('button', { name: 'Create account' }));
    expect(await within(dialog).findByText('Registration request failed: Email already registered')).toBeInTheDocument();
    expect(await screen.findByText('Registration failed: Email already registered')).toBeInTheDocument();
  });
});
