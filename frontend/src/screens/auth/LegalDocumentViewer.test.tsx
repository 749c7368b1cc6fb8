import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { LegalDocumentViewer, type LegalDocType } from './LegalDocumentViewer';

interface Pending {
  url: URL;
  respond(status: number, body: string): void;
}

// The cloud behind fetch; each request waits until the test answers it.
let requests: Pending[];
let shell: FakeShell;
beforeEach(() => {
  requests = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (input: RequestInfo | URL) =>
        new Promise<Response>((resolve) => {
          requests.push({ url: new URL(String(input)), respond: (status, body) => resolve(new Response(body, { status })) });
        }),
    ),
  );
  shell = installFakeShell()
    .answer('quorvel_get_base_url', 'https://api.example.com')
    .answer('quorvel_auth_get_state', { token: 't', userInfo: null })
    .answer('open_external', true);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const ok = (data: unknown) => JSON.stringify({ code: 200, msg: 'ok', data });

async function nextRequest(count = 1): Promise<Pending> {
  await waitFor(() => expect(requests.length).toBeGreaterThanOrEqual(count));
  return requests[count - 1];
}

function Viewer({ docType, uiLanguage = 'zh-CN' }: { docType: LegalDocType | null; uiLanguage?: string }) {
  return <LegalDocumentViewer docType={docType} region="CN" uiLanguage={uiLanguage} onClose={() => undefined} autoFocusBack />;
}

function renderViewer(docType: LegalDocType | null, uiLanguage = 'zh-CN') {
  const i18n = createI18n('zh-CN');
  const view = render(
    <I18nextProvider i18n={i18n}>
      <Viewer docType={docType} uiLanguage={uiLanguage} />
    </I18nextProvider>,
  );
  return {
    rerender: (next: LegalDocType | null) =>
      view.rerender(
        <I18nextProvider i18n={i18n}>
          <Viewer docType={next} uiLanguage={uiLanguage} />
        </I18nextProvider>,
      ),
  };
}

describe('LegalDocumentViewer', () => {
  it('asks the privacy policy in the interface language and shows it as Markdown', async () => {
    renderViewer('privacy', 'en-US');
    expect(screen.getByRole('dialog', { name: 'Privacy Policy' })).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Loading agreement...');
    expect(screen.getByRole('button', { name: 'Back' })).toHaveFocus();
    const request = await nextRequest();
    expect(request.url.pathname).toBe('/client/text-contents');
    expect([...request.url.searchParams]).toEqual([
      ['region', 'CN'],
      ['language', 'en-US'],
      ['keys', 'privacy_policy'],
    ]);
    request.respond(200, ok([{ key: 'privacy_policy', title: 'Privacy (2025)', contentMarkdown: '# Scope\n\nWe keep **little**.' }]));
    expect(await screen.findByRole('heading', { name: 'Scope' })).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'Privacy (2025)' })).toBeInTheDocument();
    expect(screen.getByText('little').tagName).toBe('STRONG');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('picks the item of the asked key, else the first one', async () => {
    renderViewer('user_agreement');
    (await nextRequest()).respond(
      200,
      ok([
        { key: 'other', title: 'Other', contentMarkdown: 'other text' },
        { key: 'user_agreement', title: '用户协议 v2', contentMarkdown: 'agreement text' },
      ]),
    );
    expect(await screen.findByText('agreement text')).toBeInTheDocument();
  });

  it.each([
    ['an item without a title', { key: 'privacy_policy', contentMarkdown: 'text' }, 'text'],
    ['a blank title', { key: 'privacy_policy', title: '  ', contentMarkdown: 'text' }, 'text'],
    ['empty content', { key: 'privacy_policy', title: '', contentMarkdown: '' }, '暂无内容'],
    ['blank content', { key: 'privacy_policy', title: null, contentMarkdown: ' \n ' }, '暂无内容'],
  ])('titles %s with the fallback title', async (_name, item, body) => {
    renderViewer('privacy');
    (await nextRequest()).respond(200, ok([item]));
    expect(await screen.findByText(body)).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: '隐私政策' })).toBeInTheDocument();
  });

  it.each([
    ['a server failure', 500, '', '请求失败：HTTP 500'],
    ['a cloud error', 200, JSON.stringify({ code: 401, msg: '请先登录', data: null }), '请先登录'],
    ['no item at all', 200, ok([]), 'region text content missing'],
  ])('shows %s in an error box', async (_name, status, body, message) => {
    renderViewer('user_agreement');
    (await nextRequest()).respond(status, body);
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByRole('dialog', { name: '用户协议' })).toBeInTheDocument();
  });

  it('shows its own text for a failure without one', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject({})),
    );
    renderViewer('user_agreement');
    expect(await screen.findByRole('alert')).toHaveTextContent('加载失败，请稍后重试');
  });

  it('ignores an answer that arrives after closing', async () => {
    const viewer = renderViewer('privacy');
    const first = await nextRequest();
    viewer.rerender(null);
    first.respond(500, '');
    await new Promise((resolve) => setTimeout(resolve, 20));
    viewer.rerender('privacy');
    expect(screen.getByRole('status')).toHaveTextContent('正在加载协议内容...');
    expect(screen.queryByRole('alert')).toBeNull();
    (await nextRequest(2)).respond(200, ok([{ key: 'privacy_policy', title: '隐私', contentMarkdown: 'fresh' }]));
    expect(await screen.findByText('fresh')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('starts afresh after a failure when opened again', async () => {
    const viewer = renderViewer('privacy');
    (await nextRequest()).respond(500, '');
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    viewer.rerender(null);
    viewer.rerender('privacy');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('status')).toBeInTheDocument();
  });

  it('ignores the answer for a document it moved away from', async () => {
    const viewer = renderViewer('privacy');
    const first = await nextRequest();
    viewer.rerender('user_agreement');
    const second = await nextRequest(2);
    expect(second.url.searchParams.get('keys')).toBe('user_agreement');
    second.respond(200, ok([{ key: 'user_agreement', title: '协议', contentMarkdown: 'agreement' }]));
    expect(await screen.findByText('agreement')).toBeInTheDocument();
    first.respond(200, ok([{ key: 'privacy_policy', title: '隐私', contentMarkdown: 'privacy' }]));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText('privacy')).toBeNull();
    expect(screen.getByText('agreement')).toBeInTheDocument();
  });

  it('renders no raw HTML from the document', async () => {
    renderViewer('privacy');
    (await nextRequest()).respond(
      200,
      ok([
        {
          key: 'privacy_policy',
          title: 'p',
          contentMarkdown: 'Intro <img src="x" onerror="window.__pwned = 1"> text\n\n<script>window.__pwned = 2</script>\n\nafter',
        },
      ]),
    );
    expect(await screen.findByText('after')).toBeInTheDocument();
    const dialog = screen.getByRole('dialog');
    expect(dialog.querySelector('img, script')).toBeNull();
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it('opens a web link in the system browser and never a script link', async () => {
    const user = userEvent.setup();
    renderViewer('privacy');
    (await nextRequest()).respond(
      200,
      ok([{ key: 'privacy_policy', title: 'p', contentMarkdown: '[terms](https://example.com/terms) and [bad](javascript:alert(1))' }]),
    );
    const link = await screen.findByRole('link', { name: 'terms' });
    expect(link).toHaveAttribute('rel', 'noopener noreferrer');
    await user.click(link);
    await waitFor(() => expect(shell.callsOf('open_external')).toEqual([{ url: 'https://example.com/terms' }]));
    await user.click(screen.getByText('bad'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(shell.callsOf('open_external')).toHaveLength(1);
  });
});
