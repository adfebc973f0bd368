import { Route, Routes } from 'react-router';
import { LoginScreen } from '../auth/components/LoginScreen';
import { RegisterScreen } from '../auth/components/RegisterScreen';
import { FloaterScreen } from '../../meetings/floater/FloaterScreen';
import { RecordingScreen } from '../../meetings/recording-screen/components/RecordingScreen';
import { RecordingDetailsScreen } from '../../meetings/details/components/RecordingDetailsScreen';
import { ActionItemsScreen } from '../../meetings/action-items/components/ActionItemsScreen';
import { SharedRecordingScreen } from '../../meetings/shared-recording/components/SharedRecordingScreen';
import { HistoryScreen } from '../../meetings/history/components/HistoryScreen';
import { HomeScreen } from '../home/components/HomeScreen';
import { SettingsScreen } from '../settings/components/SettingsScreen';
import { AccountScreen } from '../account/components/AccountScreen';
import { AboutScreen } from '../about/components/AboutScreen';
import { FaqScreen } from '../faq/FaqScreen';
import { PrivacyPolicyScreen, TermsOfServiceScreen } from '../legal/LegalScreens';
import { ContactUsScreen } from '../contact/components/ContactUsScreen';
import { AuthGuard } from './AuthGuard';
import { NavLayout, PlainLayout } from './layouts';

// Screens join this table as their features land; a path without a row shows an empty window.
export function AppRoutes() {
  return (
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
  );
}
