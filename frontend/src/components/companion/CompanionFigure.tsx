// The companions' drawings: one vector figure per character in a 100 by 100 box, drawn at
// the chosen size, with a slow idle motion and a short reaction on hover.
import { motion, type TargetAndTransition } from "framer-motion";
import type { ReactNode } from "react";
import { companionById } from "../../stores/companion";

const bob = (seconds: number): TargetAndTransition => ({ y: [0, -4, 0], transition: { duration: seconds, repeat: Infinity } });
const pulse = (seconds: number): TargetAndTransition => ({ scale: [1, 1.05, 1], transition: { duration: seconds, repeat: Infinity } });
const sway = (seconds: number): TargetAndTransition => ({ rotate: [-3, 3, -3], transition: { duration: seconds, repeat: Infinity } });

const kIdle: Record<string, TargetAndTransition> = {
  codex: bob(2.4),
  dewey: pulse(2.8),
  fireball: sway(1.8),
  hoots: bob(2.2),
  rocky: pulse(2.6),
  seedy: sway(2.4),
  stacky: bob(2.0),
  bsod: pulse(2.2),
  null_signal: sway(2.8),
};

const kHover: Record<string, TargetAndTransition> = {
  codex: { y: -6, transition: { duration: 0.25 } },
  dewey: { scale: 1.08, transition: { duration: 0.3 } },
  fireball: { rotate: 8, transition: { duration: 0.2 } },
  hoots: { rotate: -10, transition: { duration: 0.3 } },
  rocky: { y: -3, transition: { duration: 0.4 } },
  seedy: { scale: 1.1, transition: { duration: 0.3 } },
  stacky: { y: -5, transition: { duration: 0.25 } },
  bsod: { rotate: 6, transition: { duration: 0.2 } },
  null_signal: { scale: 0.95, transition: { duration: 0.35 } },
};

function eyes(fill: string, focused = false): ReactNode {
  return focused ? (
    <g stroke={fill} strokeWidth="4" strokeLinecap="round">
      <line x1="38" y1="50" x2="46" y2="50" />
      <line x1="54" y1="50" x2="62" y2="50" />
    </g>
  ) : (
    <g fill={fill}>
      <circle cx="42" cy="50" r="4" />
      <circle cx="58" cy="50" r="4" />
    </g>
  );
}

function drawing(id: string, colour: string, focused: boolean): ReactNode {
  switch (id) {
    case "dewey":
      return (
        <>
          <path d="M50 10 C30 40 22 55 22 66 a28 28 0 0 0 56 0 C78 55 70 40 50 10Z" fill={colour} />
          {eyes("#0b1220")}
        </>
      );
    case "fireball":
      return (
        <>
          <path d="M50 8 C62 30 80 38 76 64 a26 26 0 0 1 -52 0 C22 46 36 40 38 24 C44 34 48 30 50 8Z" fill={colour} />
          <path d="M50 44 C58 54 64 58 62 70 a12 12 0 0 1 -24 0 C38 60 46 56 50 44Z" fill="#FDE68A" />
          {eyes("#1f0a00")}
        </>
      );
    case "hoots":
      return (
        <>
          <ellipse cx="50" cy="58" rx="30" ry="32" fill={colour} />
          <path d="M24 34 L32 20 L40 32Z M76 34 L68 20 L60 32Z" fill={colour} />
          <circle cx="40" cy="50" r="10" fill="#fff" />
          <circle cx="60" cy="50" r="10" fill="#fff" />
          {eyes("#1c1917")}
          <path d="M46 62 L54 62 L50 70Z" fill="#78350F" />
        </>
      );
    case "rocky":
      return (
        <>
          <path d="M18 74 L26 40 L48 24 L74 32 L84 62 L70 82 L32 84Z" fill={colour} />
          <path d="M30 48 L42 40 M62 70 L72 64" stroke="#365314" strokeWidth="3" strokeLinecap="round" />
          {eyes("#1a2e05")}
        </>
      );
    case "seedy":
      return (
        <>
          <path d="M50 86 L50 46" stroke="#15803D" strokeWidth="6" strokeLinecap="round" />
          <path d="M50 52 C30 52 20 38 22 24 C38 24 50 34 50 52Z" fill={colour} />
          <path d="M50 46 C66 44 78 32 78 20 C62 20 50 30 50 46Z" fill={colour} />
          <ellipse cx="50" cy="84" rx="20" ry="6" fill="#78350F" />
        </>
      );
    case "stacky":
      return (
        <>
          <rect x="24" y="62" width="52" height="16" rx="5" fill={colour} />
          <rect x="28" y="44" width="44" height="16" rx="5" fill={colour} opacity="0.85" />
          <rect x="32" y="26" width="36" height="16" rx="5" fill={colour} opacity="0.7" />
          <g fill="#2e1065">
            <circle cx="44" cy="52" r="3" />
            <circle cx="56" cy="52" r="3" />
          </g>
        </>
      );
    case "bsod":
      return (
        <>
          <rect x="20" y="22" width="60" height="48" rx="8" fill={colour} />
          <rect x="42" y="70" width="16" height="8" fill="#1e3a8a" />
          <rect x="32" y="78" width="36" height="6" rx="3" fill="#1e3a8a" />
          <text x="30" y="44" fontSize="14" fill="#fff" fontFamily="monospace">:(</text>
          <rect x="30" y="52" width="34" height="3" fill="#dbeafe" />
          <rect x="30" y="58" width="24" height="3" fill="#dbeafe" />
        </>
      );
    case "null_signal":
      return (
        <>
          <path d="M50 14 C30 14 24 34 24 52 L24 86 L34 78 L42 86 L50 78 L58 86 L66 78 L76 86 L76 52 C76 34 70 14 50 14Z" fill="#18181b" />
          <g fill={colour}>
            <circle cx="42" cy="46" r="5" />
            <circle cx="58" cy="46" r="5" />
          </g>
        </>
      );
    default:
      // Nova: a cloud-shaped robot whose screen face reads ">_".
      return (
        <>
          <path
            d="M28 74 a16 16 0 0 1 -2 -32 a22 22 0 0 1 40 -10 a16 16 0 0 1 14 20 a12 12 0 0 1 -2 22Z"
            fill={colour}
          />
          <rect x="32" y="42" width="36" height="24" rx="6" fill="#1e1b4b" />
          {focused ? (
            eyes("#e9d5ff", true)
          ) : (
            <text x="38" y="60" fontSize="14" fill="#e9d5ff" fontFamily="monospace">{">_"}</text>
          )}
        </>
      );
  }
}

export function CompanionFigure({ id, size, focused = false }: { id: string; size: number; focused?: boolean }) {
  const companion = companionById(id);
  return (
    <motion.svg
      viewBox="0 0 100 100"
      width={size}
      height={size}
      role="img"
      aria-label={companion.name}
      animate={kIdle[companion.id]}
      whileHover={kHover[companion.id]}
    >
      {drawing(companion.id, companion.colour, focused)}
    </motion.svg>
  );
}
