// Two error screens: the application's own (`ErrorBoundary`: the error goes to the program's
// log, "Reload Application" reloads the page) and, outside everything, a plain red page for
// an error the first one could not show.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { logError } from "../../lib/log";

interface State {
  error: Error | null;
  stack: string;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, stack: "" };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("Uncaught error:", error, info);
    const stack = info.componentStack ?? "";
    this.setState({ stack });
    logError("ErrorBoundary", `${error.message}\n${stack}`);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div
        role="alert"
        className="flex h-full w-full flex-col items-center justify-center gap-4 p-8 text-center"
        style={{ background: "#0A0A0C", color: "#F8F9FA" }}
      >
        <h1 className="text-2xl font-bold">Something went wrong.</h1>
        <p className="text-sm opacity-70">The application encountered an unexpected error.</p>
        <p className="max-w-xl font-mono text-xs opacity-80">{error.message}</p>
        <button className="btn btn-primary" onClick={() => window.location.reload()}>
          Reload Application
        </button>
      </div>
    );
  }
}

export class RootErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, stack: "" };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("Uncaught error:", error, info);
    this.setState({ stack: info.componentStack ?? "" });
  }

  render() {
    const { error, stack } = this.state;
    if (!error) return this.props.children;
    return (
      <div role="alert" style={{ background: "#b91c1c", color: "#fff", height: "100%", padding: 32, overflow: "auto" }}>
        <h1 style={{ fontSize: 24, fontWeight: 700 }}>Something went wrong.</h1>
        <p style={{ fontWeight: 700 }}>{error.message}</p>
        <pre style={{ whiteSpace: "pre-wrap", fontSize: 12 }}>{stack}</pre>
      </div>
    );
  }
}
