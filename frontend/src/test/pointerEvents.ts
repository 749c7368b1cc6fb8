// jsdom has no PointerEvent: a mouse event with a pointer id stands in for it while a test
// installs it, and the window's own (none) comes back when it is removed.
class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
  }
}

const realPointerEvent = window.PointerEvent;

export function installPointerEvent(): void {
  Object.defineProperty(window, 'PointerEvent', { value: TestPointerEvent, configurable: true, writable: true });
}

export function removePointerEvent(): void {
  Object.defineProperty(window, 'PointerEvent', { value: realPointerEvent, configurable: true, writable: true });
}
