import { motion } from "framer-motion";

export function LoadingScreen() {
  return (
    <motion.div
      className="flex h-full w-full flex-col items-center justify-center gap-4 bg-background"
      initial={{ opacity: 0, scale: 0.95 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ duration: 0.4 }}
      role="status"
      aria-label="Loading"
    >
      <img src="/logo.png" alt="" width={56} height={56} className="rounded-xl" />
      <span className="text-sm font-semibold tracking-[0.3em] text-foreground">LUMORA</span>
      <span className="size-5 animate-spin rounded-full border-2 border-border border-t-accent" />
    </motion.div>
  );
}
