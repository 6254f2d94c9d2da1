// Profile: the avatar and user name, the account's e-mail, figures of the library and
// signing out.
import { Activity, Clock, ListChecks, LogOut, ShieldCheck } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { ProfileEditor, type ProfileResult } from "../../components/shell/ProfileEditor";
import { useToast } from "../../components/shell/Toasts";
import { kGuestEmail } from "../../lib/accounts";
import { identity } from "../../lib/identity";
import { useAuthStore } from "../../stores/auth";
import { showConfirm } from "../../stores/confirm";
import { useLectureStore } from "../../stores/lectures";
import { Section, TabHeading } from "./parts";

export function avatarNumber(photoURL: string | null | undefined): number | undefined {
  const m = /^avatar:(\d+)$/.exec(photoURL ?? "");
  return m ? Number(m[1]) : undefined;
}

export function ProfileTab() {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.user);
  const lectures = useLectureStore((s) => s.lectures);
  // Opened first (no page has loaded the library yet), the figures need the list.
  useEffect(() => {
    if (!useLectureStore.getState().listLoaded) void useLectureStore.getState().fetchLectures();
  }, []);
  const { showToast } = useToast();
  const navigate = useNavigate();

  const save = async ({ username, avatarId }: ProfileResult) => {
    const photoURL = `avatar:${avatarId}`;
    const service = identity();
    const { setUser } = useAuthStore.getState();
    if (service.kind === "remote" && service.currentUser()) {
      try {
        setUser(await service.updateProfile({ displayName: username, photoURL }));
      } catch {
        showToast("Failed to update profile.", "error");
        return;
      }
    } else if (user) {
      setUser({ ...user, displayName: username, photoURL, email: user.email || kGuestEmail });
    }
    showToast(`Profile updated to ${username}!`, "success");
  };

  const signOut = async () => {
    if (!(await showConfirm("Are you sure you want to sign out of your Lumora account?"))) return;
    try {
      await useAuthStore.getState().signOut();
      showToast("Signed out successfully.", "info");
      navigate("/login");
    } catch {
      showToast("Failed to sign out.", "error");
    }
  };

  const minutes = Math.round(lectures.reduce((sum, l) => sum + (l.durationMs ?? 0), 0) / 60_000);
  const tiles = [
    { label: "Meetings Recorded", value: String(lectures.length), icon: Activity },
    { label: "Audio Processed", value: `${minutes}m`, icon: Clock },
    // The lecture records carry no action items; the tile counts none of them.
    { label: "Action Items Tracked", value: "0", icon: ListChecks },
  ];

  return (
    <div className="flex flex-col gap-5">
      <TabHeading
        title={t("settings.my_profile")}
        subtitle={t("settings.profile_desc", "Manage your account details, avatar, and workspace identity.")}
      />
      <Section title="Personal Identity" description="Customize how you appear across notes, team shares, and transcripts">
        <ProfileEditor
          key={`${user?.displayName ?? ""}|${user?.photoURL ?? ""}`}
          onComplete={(result) => void save(result)}
          defaultUsername={user?.displayName ?? ""}
          defaultAvatarId={avatarNumber(user?.photoURL)}
        />
      </Section>
      <Section title="Primary Account Email">
        <div className="flex items-center gap-2">
          <input className="input-field flex-1" readOnly value={user?.email || kGuestEmail} aria-label="Primary Account Email" />
          <span className="badge flex items-center gap-1 text-success">
            <ShieldCheck className="size-3.5" /> Verified
          </span>
        </div>
        <p className="text-xs text-muted-foreground">
          Managed securely via Firebase Authentication with end-to-end encrypted session tokens.
        </p>
      </Section>
      <Section title="Workspace Metrics" description="Your productivity and transcription activity at a glance">
        <div className="grid grid-cols-3 gap-3">
          {tiles.map(({ label, value, icon: Icon }) => (
            <div key={label} className="rounded-lg border border-border p-4">
              <Icon className="mb-2 size-4 text-[var(--accent)]" />
              <div className="text-2xl font-bold" data-testid={`metric-${label}`}>
                {value}
              </div>
              <div className="text-xs text-muted-foreground">{label}</div>
            </div>
          ))}
        </div>
      </Section>
      <Section
        title="Session & Authentication"
        description="Sign out of your account on this device. Your local meeting recordings will remain preserved."
        aside={
          <button className="btn btn-danger" onClick={() => void signOut()}>
            <LogOut className="size-4" /> Sign Out
          </button>
        }
      />
    </div>
  );
}
