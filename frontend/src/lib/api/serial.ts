// Commands run concurrently in the program, so two saves of one item sent without waiting
// could land in either order. Saves of one item therefore go one after another: the next is
// sent when the previous one was answered, and saves that piled up meanwhile are coalesced
// into the last of them (every caller of a coalesced save receives the answer of the save
// that was sent), so the last edit always wins.

interface Job {
  send: () => Promise<unknown>;
  resolve: Array<(value: unknown) => void>;
  reject: Array<(reason: unknown) => void>;
}

interface Lane {
  waiting: Job | null;
}

const lanes = new Map<string, Lane>();

function run(key: string, lane: Lane, job: Job) {
  job
    .send()
    .then(
      (value) => job.resolve.forEach((f) => f(value)),
      (error) => job.reject.forEach((f) => f(error)),
    )
    .finally(() => {
      const next = lane.waiting;
      lane.waiting = null;
      if (next) run(key, lane, next);
      else lanes.delete(key);
    });
}

export function sendInOrder(key: string, send: () => Promise<unknown>): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const lane = lanes.get(key);
    if (!lane) {
      const fresh: Lane = { waiting: null };
      lanes.set(key, fresh);
      run(key, fresh, { send, resolve: [resolve], reject: [reject] });
      return;
    }
    if (lane.waiting) {
      lane.waiting.send = send;
      lane.waiting.resolve.push(resolve);
      lane.waiting.reject.push(reject);
    } else {
      lane.waiting = { send, resolve: [resolve], reject: [reject] };
    }
  });
}
