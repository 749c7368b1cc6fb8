import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { beforeAll, describe, expect, it } from 'vitest';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from './DropdownMenu';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './Select';

beforeAll(() => {
  // jsdom lays nothing out; the list asks to scroll its chosen item into view.
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
});

const FOCUSABLE = 'button, input, a[href], select, textarea, [tabindex]:not([tabindex="-1"])';

// The page's focusable controls that assistive technology is told are hidden, yet that still
// take focus: hidden by `aria-hidden` on the way up and not inside anything inert.
function hiddenYetFocusable(layer: Element): Element[] {
  return [...document.querySelectorAll(FOCUSABLE)].filter(
    (element) => !layer.contains(element) && element.closest('[aria-hidden="true"]') !== null && element.closest('[inert]') === null,
  );
}

function Page({ children }: { children: ReactNode }) {
  return (
    <>
      <header>
        <button type="button">返回</button>
        <input aria-label="搜索" />
      </header>
      <main>{children}</main>
      {/* Inert before any menu opens, and still after it closes. */}
      <section aria-label="提示" ref={(element) => element?.setAttribute('inert', '')}>
        <button type="button">已经停用</button>
      </section>
      <section aria-live="polite" aria-label="通知" />
    </>
  );
}

const cases = [
  {
    name: 'menu',
    ui: (
      <Page>
        <DropdownMenu>
          <DropdownMenuTrigger>账户</DropdownMenuTrigger>
          <DropdownMenuContent>
            <DropdownMenuItem>设置</DropdownMenuItem>
            <DropdownMenuItem>退出登录</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </Page>
    ),
    trigger: () => screen.getByRole('button', { name: '账户', hidden: true }),
    layer: () => screen.getByRole('menu'),
    items: () => screen.getAllByRole('menuitem'),
  },
  {
    name: 'select',
    ui: (
      <Page>
        <Select defaultValue="a">
          <SelectTrigger aria-label="模型">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="a">模型甲</SelectItem>
            <SelectItem value="b">模型乙</SelectItem>
          </SelectContent>
        </Select>
      </Page>
    ),
    trigger: () => screen.getByRole('combobox', { name: '模型', hidden: true }),
    layer: () => screen.getByRole('listbox'),
    items: () => screen.getAllByRole('option'),
  },
];

describe.each(cases)('an open $name', ({ ui, trigger, layer, items }) => {
  it('leaves no hidden control focusable behind it, keeps its keys, and gives the page back on Escape', async () => {
    const user = userEvent.setup();
    render(ui);
    trigger().focus();
    await user.keyboard('{Enter}');
    const open = await waitFor(layer);

    // The page behind is hidden from assistive technology, and none of it can take focus.
    await waitFor(() => expect(document.querySelector('[data-aria-hidden]')).not.toBeNull());
    await waitFor(() => expect(hiddenYetFocusable(open)).toEqual([]));
    expect(trigger().closest('[inert]')).not.toBeNull();
    expect(screen.getByRole('region', { name: '通知', hidden: true }).closest('[inert]')).toBeNull();

    // The arrow keys still move through the entries.
    await waitFor(() => expect(items()[0]).toHaveFocus());
    await user.keyboard('{ArrowDown}');
    expect(items()[1]).toHaveFocus();

    // Escape closes it, focus is back on the trigger, and only what this layer made inert is
    // given back.
    await user.keyboard('{Escape}');
    await waitFor(() => expect(trigger()).toHaveFocus());
    expect(screen.queryByRole(open.getAttribute('role')!)).toBeNull();
    expect([...document.querySelectorAll('[inert]')].map((element) => element.getAttribute('aria-label'))).toEqual(['提示']);
  });
});

it('a non-modal menu leaves the page as it is', async () => {
  const user = userEvent.setup();
  render(
    <Page>
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger>更多</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem>复制</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </Page>,
  );
  screen.getByRole('button', { name: '更多' }).focus();
  await user.keyboard('{Enter}');
  await screen.findByRole('menu');
  expect(screen.getByRole('button', { name: '返回' }).closest('[inert]')).toBeNull();
});
