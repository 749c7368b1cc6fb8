import { useCallback, useEffect, useState, type ForwardedRef } from 'react';

// A modal menu or list hides the rest of the page from assistive technology (`aria-hidden`), but
// its buttons and fields stay focusable there: a hidden control that can take focus. Making the
// same part of the page inert takes those controls out of the focus order while the layer is
// open. The walk matches the hiding one: every sibling of the layer and of its ancestors up to the
// body, leaving live regions (toasts) alone so they are still announced.

const SKIPPED = new Set(['link', 'meta', 'noscript', 'script', 'style', 'template']);
const KEPT = '[aria-live], [data-radix-aria-hidden-exclude]';

// Open layers holding each element inert, and whether it was inert before the first of them.
const holds = new WeakMap<Element, { count: number; wasInert: boolean }>();

function hold(element: Element) {
  const entry = holds.get(element);
  if (entry) {
    entry.count += 1;
    return;
  }
  holds.set(element, { count: 1, wasInert: element.hasAttribute('inert') });
  element.setAttribute('inert', '');
}

function release(element: Element) {
  const entry = holds.get(element);
  if (!entry) return;
  entry.count -= 1;
  if (entry.count > 0) return;
  holds.delete(element);
  if (!entry.wasInert) element.removeAttribute('inert');
}

/** Makes everything outside `layer` inert; the returned function undoes exactly that. */
export function inertOutside(layer: Element): () => void {
  const body = layer.ownerDocument.body;
  const kept = new Set<Element>([layer, ...body.querySelectorAll(KEPT)]);
  const onPath = new Set<Element>();
  for (const element of kept) {
    for (let node = element.parentElement; node && node !== body; node = node.parentElement) onPath.add(node);
  }
  const held: Element[] = [];
  const walk = (parent: Element) => {
    for (const child of parent.children) {
      if (SKIPPED.has(child.localName) || kept.has(child)) continue;
      if (onPath.has(child)) {
        walk(child);
      } else {
        hold(child);
        held.push(child);
      }
    }
  };
  walk(body);
  return () => held.forEach(release);
}

/**
 * The ref for a layer's content element, passed on to `forwarded`: while the layer is `active`
 * (open) and its element in the document, the page outside it is inert. That happens after the
 * layer's own mount effects, so focus has already moved into the layer, and is undone before
 * focus goes back to the trigger. `active` is needed beside the ref: a closing list does not
 * always hand its ref a null.
 */
export function useInertOutside<T extends HTMLElement>(forwarded: ForwardedRef<T>, active = true): (node: T | null) => void {
  const [node, setNode] = useState<T | null>(null);
  useEffect(() => (active && node?.isConnected ? inertOutside(node) : undefined), [active, node]);
  return useCallback(
    (element: T | null) => {
      setNode(element);
      if (typeof forwarded === 'function') forwarded(element);
      else if (forwarded) forwarded.current = element;
    },
    [forwarded],
  );
}
