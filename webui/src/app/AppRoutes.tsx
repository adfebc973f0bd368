import { Suspense, useEffect, useState } from 'react';
import { Route, Routes } from 'react-router';
import { currentWindowLabel } from '../shared/native/core';
import { afterFirstPaint } from '../shared/kit/afterFirstPaint';
import { AuthGuard } from './AuthGuard';
import { HomeScreen, LoginScreen, NavLayout } from './firstScreens';
import { PlainLayout } from './layouts';
import { RouteFocus } from './RouteFocus';
import { lazyScreen } from './lazyScreen';

// Each screen is its own chunk, so a window loads only the screens it shows: the floating bar
// loads none of the main window's.
const FloaterScreen = lazyScreen(() => import('../features/take/floater/FloaterScreen'), (m) => m.FloaterScreen);
const RegisterScreen = lazyScreen(() => import('../features/auth/components/RegisterScreen'), (m) => m.RegisterScreen);
const SettingsScreen = lazyScreen(() => import('../features/settings/components/SettingsScreen'), (m) => m.SettingsScreen);
const RecordingScreen = lazyScreen(
  () => import('../features/take/screen/components/RecordingScreen'),
  (m) => m.RecordingScreen,
);
const RecordingDetailsScreen = lazyScreen(
  () => import('../features/library/details/components/RecordingDetailsScreen'),
  (m) => m.RecordingDetailsScreen,
);
const HistoryScreen = lazyScreen(() => import('../features/library/history/components/HistoryScreen'), (m) => m.HistoryScreen);
const AccountScreen = lazyScreen(() => import('../features/account/components/AccountScreen'), (m) => m.AccountScreen);
const AboutScreen = lazyScreen(() => import('../features/info/about/components/AboutScreen'), (m) => m.AboutScreen);
const FaqScreen = lazyScreen(() => import('../features/info/faq/FaqScreen'), (m) => m.FaqScreen);
const PrivacyPolicyScreen = lazyScreen(() => import('../features/info/legal/LegalScreens'), (m) => m.PrivacyPolicyScreen);
const TermsOfServiceScreen = lazyScreen(() => import('../features/info/legal/LegalScreens'), (m) => m.TermsOfServiceScreen);
const ContactUsScreen = lazyScreen(() => import('../features/info/contact/components/ContactUsScreen'), (m) => m.ContactUsScreen);
const ActionItemsScreen = lazyScreen(
  () => import('../features/action-items/components/ActionItemsScreen'),
  (m) => m.ActionItemsScreen,
);
// The import's dialogs stand beside the routes, so leaving Home mid-import keeps them.
const ImportDialogs = lazyScreen(() => import('../features/upload/components/UploadRecordingTrigger'), (m) => m.ImportDialogs);
const SharedRecordingScreen = lazyScreen(
  () => import('../features/sharing/shared-recording/components/SharedRecordingScreen'),
  (m) => m.SharedRecordingScreen,
);

const SCREENS = [
  NavLayout,
  FloaterScreen,
  LoginScreen,
  RegisterScreen,
  HomeScreen,
  SettingsScreen,
  RecordingScreen,
  RecordingDetailsScreen,
  HistoryScreen,
  AccountScreen,
  AboutScreen,
  FaqScreen,
  PrivacyPolicyScreen,
  TermsOfServiceScreen,
  ContactUsScreen,
  ActionItemsScreen,
  SharedRecordingScreen,
  ImportDialogs,
];

/** Tests only: every screen loaded, so that each renders at once. */
export function preloadScreensForTests(): Promise<unknown> {
  return Promise.all(SCREENS.map((screen) => screen.preload()));
}

// Screens join this table as their features land; a path without a row shows an empty window.
// Navigations run as transitions, so a screen stays up until the next one's chunk is in; at
// start nothing is drawn until the first screen can be.
export function AppRoutes() {
  // The import's dialogs show nothing until an import runs: their chunk comes after the first
  // screen's, which it would otherwise hold up.
  const [importDialogs, setImportDialogs] = useState(false);
  useEffect(() => afterFirstPaint(() => setImportDialogs(true)), []);
  return (
    <>
      {currentWindowLabel() === 'main' && importDialogs && (
        <Suspense fallback={null}>
          <ImportDialogs />
        </Suspense>
      )}
      <ScreenRoutes />
      <RouteFocus />
    </>
  );
}

function ScreenRoutes() {
  return (
    <Suspense fallback={null}>
      <Routes>
        <Route path="/floater" element={<FloaterScreen />} />
        <Route path="/login" element={<LoginScreen />} />
        <Route path="/register" element={<RegisterScreen />} />
        {/* Outside the guard: a take that outlives its session (it ended while the take ran) goes
            on, and is reviewed and saved here, held by the route follower, and the guard's redirect to "/login" would fight
            it without end. */}
        <Route element={<PlainLayout />}>
          <Route path="/recording" element={<RecordingScreen />} />
        </Route>
        <Route element={<AuthGuard />}>
          <Route element={<NavLayout />}>
            <Route path="/" element={<HomeScreen />} />
            <Route path="/settings" element={<SettingsScreen />} />
          </Route>
          <Route element={<PlainLayout />}>
            <Route path="/recordings/:id" element={<RecordingDetailsScreen />} />
            <Route path="/history" element={<HistoryScreen />} />
            <Route path="/account" element={<AccountScreen />} />
            <Route path="/about" element={<AboutScreen />} />
            <Route path="/faqs" element={<FaqScreen />} />
            <Route path="/privacy-policy" element={<PrivacyPolicyScreen />} />
            <Route path="/terms-of-service" element={<TermsOfServiceScreen />} />
            <Route path="/contact-us" element={<ContactUsScreen />} />
            <Route path="/action-items" element={<ActionItemsScreen />} />
            <Route path="/shared/:token" element={<SharedRecordingScreen />} />
          </Route>
        </Route>
      </Routes>
    </Suspense>
  );
}
