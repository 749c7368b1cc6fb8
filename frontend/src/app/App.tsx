import { useTranslation } from 'react-i18next';
import { AuthGate, QuorVelAuthProvider, useQuorvelAuth } from '../screens/auth';
import { CreditsDetailView, CustomerServiceView, RechargeView } from '../screens/billing';
import { AssetsSection, isAssetsSectionBusy, subscribeAssetsActivity } from '../screens/assets';
import { CoverSection } from '../screens/composition';
import { FreeImageSection, FreeVideoSection } from '../screens/free-generation';
import { ScriptImportSection } from '../screens/script';
import { ImagePreview, VideoPlayer } from '../screens/viewers';
import { WorkspaceShell, type SectionBusySource, type SectionScreenComponents } from '../screens/workspace';
import { UpdateProvider } from '../services/update';
import { MainWindow } from './MainWindow';
import { Providers } from './Providers';
import { applicationView, isBarePlayer, type Route } from './route';

// The section screens the workspace window hosts.
const SECTION_SCREENS: SectionScreenComponents = {
  'script-import': ScriptImportSection,
  assets: AssetsSection,
  cover: CoverSection,
  'free-image': FreeImageSection,
  'free-video': FreeVideoSection,
};

// The assets page's picture runs outlive the page: the workspace asks them before a refresh.
const SECTION_BUSY: SectionBusySource = { isBusy: isAssetsSectionBusy, subscribe: subscribeAssetsActivity };

const single = (route: Route, title: string) => ({
  source: route.src,
  title,
  localPath: route.localPath || null,
  resourceUrl: route.resourceUrl || null,
});

function BarePlayer({ route }: { route: Route }) {
  const { t } = useTranslation();
  return (
    <VideoPlayer
      item={single(route, route.title || t('viewers.player.playTitle'))}
      playlist={route.playlist}
      initialIndex={route.currentIndex}
      autoAdvance={route.autoAdvance}
    />
  );
}

function BillingWindow({ view }: { view: 'credits-detail' | 'recharge' }) {
  const auth = useQuorvelAuth();
  return view === 'recharge' ? <RechargeView account={auth} /> : <CreditsDetailView account={auth} />;
}

// The screen of a signed-in window, by its kind.
function ApplicationView({ route }: { route: Route }) {
  switch (applicationView(route)) {
    case 'workspace':
      return <WorkspaceShell projectId={route.projectId} screens={SECTION_SCREENS} sectionBusy={SECTION_BUSY} />;
    case 'video-player':
      return <BarePlayer route={route} />;
    case 'image-preview':
      return (
        <ImagePreview
          item={single(route, route.title)}
          gallery={route.gallery}
          galleryKey={route.galleryKey || undefined}
          initialIndex={route.currentIndex}
          title={route.title || undefined}
        />
      );
    case 'customer-service':
      return <CustomerServiceView />;
    case 'credits-detail':
      return <BillingWindow view="credits-detail" />;
    case 'recharge':
      return <BillingWindow view="recharge" />;
    default:
      return <MainWindow />;
  }
}

// Every window draws from its route, read once. A player given a source plays without signing
// in; every other window reads the session and shows the sign-in page until signed in.
export function App({ route }: { route: Route }) {
  if (isBarePlayer(route)) {
    return (
      <Providers>
        <BarePlayer route={route} />
      </Providers>
    );
  }
  return (
    <Providers>
      <QuorVelAuthProvider>
        <UpdateProvider>
          <AuthGate>
            <ApplicationView route={route} />
          </AuthGate>
        </UpdateProvider>
      </QuorVelAuthProvider>
    </Providers>
  );
}
