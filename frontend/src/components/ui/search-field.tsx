// A search input (named by `label`) with its magnifier and, while it holds
// text, a clear button.
import { Search, X } from "lucide-react";
import { cn } from "../../lib/cn";

export function SearchField({
  value,
  onChange,
  label,
  placeholder,
  className,
  clearable = true,
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  placeholder: string;
  className?: string;
  clearable?: boolean;
}) {
  return (
    <div className={cn("relative", className)}>
      <Search aria-hidden="true" className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
      <input
        aria-label={label}
        className="input-field w-full pl-9"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {clearable && value && (
        <button
          aria-label="Clear search"
          className="absolute top-1/2 right-3 -translate-y-1/2 text-muted-foreground hover:text-foreground"
          onClick={() => onChange("")}
        >
          <X className="size-4" />
        </button>
      )}
    </div>
  );
}
