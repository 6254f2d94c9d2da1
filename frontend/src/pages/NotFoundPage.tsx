import { useNavigate } from "react-router-dom";
import { BackgroundVideo } from "../components/shell/BackgroundVideo";

export function NotFoundPage() {
  const navigate = useNavigate();
  return (
    <div className="relative flex h-full flex-col items-center justify-center gap-4 overflow-hidden p-10 text-center">
      <BackgroundVideo />
      <div
        className="relative text-[9rem] leading-none font-black text-transparent"
        style={{ WebkitTextStroke: "2px var(--accent)" }}
      >
        404
      </div>
      <h1 className="relative text-2xl font-bold">Page Not Found</h1>
      <p className="relative text-sm text-[var(--text-muted)]">
        The item or page you are looking for does not exist or has been moved.
      </p>
      <div className="relative flex gap-3">
        <button className="btn btn-secondary" onClick={() => navigate(-1)}>
          Go Back
        </button>
        <button className="btn btn-primary" onClick={() => navigate("/notes")}>
          Return to Notes
        </button>
      </div>
    </div>
  );
}
