// "/lectures/:id" opens the lecture in the notes workspace, keeping the query.
import { Navigate, useLocation, useParams } from "react-router-dom";

export function LectureRedirect() {
  const { id } = useParams();
  const query = new URLSearchParams(useLocation().search);
  query.set("noteId", id ?? "");
  return <Navigate to={`/notes?${query.toString()}`} replace />;
}
