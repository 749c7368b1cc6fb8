import { lazy, Suspense } from 'react';
import { useTranslation } from 'react-i18next';
import { AuthGate, QuorVelAuthProvider, useQuorvelAuth } from '../screens/auth/session';
import { UpdateProvider } from '../services/update';
import { inBrowser } from '../shell';
import { lazyScreen } from './chunks';
import { Providers } from './Providers';
import { useSettingsNotice } from './settingsNotice';
import { applicationView, isBarePlayer, type Route, type View } from './route';

// Every window kind's screen is a chunk of its own: a window evaluates only the code it shows.
// The entry holds what every window shares (providers, start-up, the sign-in gate).
const mainWindow = lazyScreen(async () => (await import('./MainWindow')).MainWindow, 'window');
const workspaceWindow = lazyScreen(async () => (await import('./WorkspaceWindow')).WorkspaceWindow, 'window');
const videoPlayer = lazyScreen(async () => (await import('../screens/viewers')).VideoPlayer, 'window');
const imagePreview = lazyScreen(async () => (await import('../screens/viewers')).ImagePreview, 'window');
const customerService = lazyScreen(async () => (await import('../screens/billing')).CustomerServiceView, 'window');
const creditsDetail = lazyScreen(async () => (await import('../screens/billing')).CreditsDetailView, 'window');
const recharge = lazyScreen(async () => (await import('../screens/billing')).RechargeView, 'window');

// What the browser front door tells a window's page (a path to copy, the cover over a tab that
// another tab took over) is a chunk that loads in a browser tab only: the desktop window has
// neither, and no window's first paint waits for it. A connection that ended before it is in is
// still told: the page interface tells a late listener how it ended.
let frontDoorNotices: Promise<typeof import('./FrontDoorNotices')> | undefined;
const loadFrontDoorNotices = () => (frontDoorNotices ??= import('./FrontDoorNotices'));
const FrontDoorNoticesChunk = lazy(async () => ({ default: (await loadFrontDoorNotices()).FrontDoorNotices }));
type FrontDoorNoticesProps = Parameters<typeof import('./FrontDoorNotices').FrontDoorNotices>[0];

function FrontDoorNotices(props: FrontDoorNoticesProps) {
  if (!inBrowser()) return null;
  return (
    <Suspense fallback={null}>
      <FrontDoorNoticesChunk {...props} />
    </Suspense>
  );
}

const WINDOW_SCREENS: Record<View, { preload(): Promise<unknown> }> = {
  projects: mainWindow,
  workspace: workspaceWindow,
  'video-player': videoPlayer,
  'image-preview': imagePreview,
  'customer-service': customerService,
  'credits-detail': creditsDetail,
  recharge,
};

// Starts loading the window's screen at once, so its chunk arrives while the start-up checks and
// the session read run; drawing it later takes the same load.
export function preloadWindow(route: Route): void {
  const view = isBarePlayer(route) ? 'video-player' : applicationView(route);
  void WINDOW_SCREENS[view].preload().catch(() => undefined);
  if (inBrowser()) void loadFrontDoorNotices().catch(() => undefined);
}

const single = (route: Route, title: string) => ({
  source: route.src,
  title,
  localPath: route.localPath || null,
  resourceUrl: route.resourceUrl || null,
});

function BarePlayer({ route }: { route: Route }) {
  const { t } = useTranslation();
  return (
    <videoPlayer.Screen
      item={single(route, route.title || t('viewers.player.playTitle'))}
      playlist={route.playlist}
      initialIndex={route.currentIndex}
      autoAdvance={route.autoAdvance}
    />
  );
}

function BillingWindow({ view }: { view: 'credits-detail' | 'recharge' }) {
  const auth = useQuorvelAuth();
  return view === 'recharge' ? <recharge.Screen account={auth} /> : <creditsDetail.Screen account={auth} />;
}

// The screen of a signed-in window, by its kind.
function ApplicationView({ route }: { route: Route }) {
  switch (applicationView(route)) {
    case 'workspace':
      return <workspaceWindow.Screen projectId={route.projectId} />;
    case 'video-player':
      return <BarePlayer route={route} />;
    case 'image-preview':
      return (
        <imagePreview.Screen
          item={single(route, route.title)}
          gallery={route.gallery}
          galleryKey={route.galleryKey || undefined}
          initialIndex={route.currentIndex}
          title={route.title || undefined}
        />
      );
    case 'customer-service':
      return <customerService.Screen />;
    case 'credits-detail':
      return <BillingWindow view="credits-detail" />;
    case 'recharge':
      return <BillingWindow view="recharge" />;
    default:
      return <mainWindow.Screen />;
  }
}

// The main window tells of a damaged settings file as soon as it shows, the sign-in page included:
// the notice is given once, and a user who leaves without signing in must have seen it.
function SettingsNotice() {
  useSettingsNotice();
  return null;
}

// Every window draws from its route, read once. A player given a source plays without signing
// in; every other window reads the session and shows the sign-in page until signed in. In a
// browser, every window says what its tab cannot show and when another tab took it over.
export function App({ route }: { route: Route }) {
  if (isBarePlayer(route)) {
    return (
      <Providers>
        <FrontDoorNotices />
        <BarePlayer route={route} />
      </Providers>
    );
  }
  return (
    <Providers>
      <FrontDoorNotices workspace={applicationView(route) === 'workspace'} />
      <QuorVelAuthProvider>
        <UpdateProvider>
          {applicationView(route) === 'projects' && <SettingsNotice />}
          <AuthGate>
            <ApplicationView route={route} />
          </AuthGate>
        </UpdateProvider>
      </QuorVelAuthProvider>
    </Providers>
  );
}
